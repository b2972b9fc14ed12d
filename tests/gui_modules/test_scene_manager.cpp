// The scene manager: which handlers run on each transition and what each
// call returns, the per-scene data blocks, and misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gui/modules/scene_manager.h>
#include <log_capture.h>
#include <vorn_scenario.h>

namespace {

constexpr uint32_t kSceneCount = 4;

// Each handler appends "enter N", "exit N" or "event N type/code" to the
// trace; scene N's event callback returns `handles[N]`.
struct Recorder {
    std::vector<std::string> trace;
    bool handles[kSceneCount] = {};
    SceneManager* manager = nullptr;
};

template <uint32_t N> void on_enter(void* context) {
    static_cast<Recorder*>(context)->trace.push_back("enter " + std::to_string(N));
}
template <uint32_t N> void on_exit(void* context) {
    static_cast<Recorder*>(context)->trace.push_back("exit " + std::to_string(N));
}
template <uint32_t N> bool on_event(const SceneManagerEvent* event, void* context) {
    Recorder* r = static_cast<Recorder*>(context);
    r->trace.push_back(
        "event " + std::to_string(N) + " " + std::to_string(event->type) + "/" + std::to_string(event->event)
    );
    return r->handles[N];
}

// Scene 3 has no handlers at all; scene 2 has no data.
const Scene kScene0 = {on_enter<0>, on_exit<0>, on_event<0>, 8};
const Scene kScene1 = {on_enter<1>, on_exit<1>, on_event<1>, 16};
const Scene kScene2 = {on_enter<2>, on_exit<2>, on_event<2>, 0};
const Scene kScene3 = {nullptr, nullptr, nullptr, 4};
const Scene* const kScenes[kSceneCount] = {&kScene0, &kScene1, &kScene2, &kScene3};

using Op = std::function<std::string(SceneManager*)>;

std::string b(bool value) {
    return value ? "true" : "false";
}

Op next(uint32_t id) {
    return [id](SceneManager* m) {
        scene_manager_next_scene(m, id);
        return std::string();
    };
}
Op next_many(std::vector<uint32_t> ids) {
    return [ids](SceneManager* m) {
        scene_manager_next_scenes(m, ids.data(), ids.size());
        return std::string();
    };
}
Op replace(uint32_t id) {
    return [id](SceneManager* m) { return b(scene_manager_replace_current_scene(m, id)); };
}
Op custom(uint32_t code) {
    return [code](SceneManager* m) { return b(scene_manager_handle_custom_event(m, code)); };
}
Op back() {
    return [](SceneManager* m) { return b(scene_manager_handle_back_event(m)); };
}
Op tick() {
    return [](SceneManager* m) { return b(scene_manager_handle_tick_event(m)); };
}
Op previous() {
    return [](SceneManager* m) { return b(scene_manager_previous_scene(m)); };
}
Op has_previous(uint32_t id) {
    return [id](SceneManager* m) { return b(scene_manager_has_previous_scene(m, id)); };
}
Op search(uint32_t id) {
    return [id](SceneManager* m) { return b(scene_manager_search_and_switch_to_previous_scene(m, id)); };
}
Op current() {
    return [](SceneManager* m) { return "current " + std::to_string(scene_manager_get_current_scene_id(m)); };
}
Op free_manager() {
    return [](SceneManager* m) {
        scene_manager_free(m);
        return std::string();
    };
}

struct StackCase {
    const char* name;
    std::vector<uint32_t> handling; // scenes whose event callback returns true
    std::vector<Op> ops;            // the last one frees the manager
    // Handler calls and non-empty results, in order.
    std::vector<std::string> expected;
};

class SceneStackTest : public testing::TestWithParam<StackCase> {};

TEST_P(SceneStackTest, RunsTheExpectedHandlers) {
    const StackCase& c = GetParam();
    vorn_scenario_run([&] {
        Recorder r;
        for(uint32_t id : c.handling)
            r.handles[id] = true;
        SceneManager* manager = scene_manager_alloc(kScenes, kSceneCount, &r);
        for(const Op& op : c.ops) {
            std::string result = op(manager);
            if(!result.empty())
                r.trace.push_back(result);
        }
        EXPECT_EQ(r.trace, c.expected);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    SceneStackTest,
    testing::Values(
        StackCase{
            "EmptyStackAnswersNothing",
            {0, 1, 2},
            {current(), replace(1), custom(7), back(), tick(), previous(), has_previous(0), search(0), free_manager()},
            {"current 4294967295", "false", "false", "false", "false", "false", "false", "false"}},
        StackCase{
            "NextScenesRunsExitOfTheOldAndEnterOfTheLastOnly",
            {},
            {next(0), next_many({1, 2}), current(), previous(), current(), free_manager()},
            {"enter 0", "exit 0", "enter 2", "current 2", "exit 2", "enter 1", "true", "current 1", "exit 1"}},
        StackCase{
            "ReplaceKeepsTheDepth",
            {},
            {next(0), next(1), replace(2), current(), previous(), current(), free_manager()},
            {"enter 0",
             "exit 0",
             "enter 1",
             "exit 1",
             "enter 2",
             "true",
             "current 2",
             "exit 2",
             "enter 0",
             "true",
             "current 0",
             "exit 0"}},
        StackCase{
            "CustomEventGoesToTheCurrentSceneOnly",
            {1},
            {next(0), custom(5), next(1), custom(6), free_manager()},
            {"enter 0", "event 0 0/5", "false", "exit 0", "enter 1", "event 1 0/6", "true", "exit 1"}},
        StackCase{
            "SceneWithoutHandlersIsSilent",
            {},
            {next(0), next(3), custom(1), back(), current(), free_manager()},
            // Back is not handled: the stack goes back to scene 0.
            {"enter 0", "exit 0", "false", "enter 0", "true", "current 0", "exit 0"}},
        StackCase{
            "BackHandledStaysUnhandledGoesBack",
            {1},
            {next(0), next(1), back(), current(), next(2), back(), current(), free_manager()},
            {"enter 0",
             "exit 0",
             "enter 1",
             "event 1 1/0",
             "true",
             "current 1",
             "exit 1",
             "enter 2",
             "event 2 1/0",
             "exit 2",
             "enter 1",
             "true",
             "current 1",
             "exit 1"}},
        StackCase{
            "TickEventGoesToTheCurrentScene",
            {2},
            {next(2), tick(), free_manager()},
            {"enter 2", "event 2 2/0", "true", "exit 2"}},
        StackCase{
            "PreviousOfTheLastSceneEmptiesTheStack",
            {},
            {next(1), previous(), current(), previous(), free_manager()},
            {"enter 1", "exit 1", "false", "current 4294967295", "false"}},
        StackCase{
            "SearchUnwindsToTheNearestEarlierVisit",
            {},
            {next(0),
             next(1),
             next(0),
             next(2),
             has_previous(1),
             has_previous(2),
             search(3),
             search(0),
             current(),
             free_manager()},
            {"enter 0",
             "exit 0",
             "enter 1",
             "exit 1",
             "enter 0",
             "exit 0",
             "enter 2",
             "true",
             "false",
             "false",
             "exit 2",
             "enter 0",
             "true",
             "current 0",
             "exit 0"}},
        StackCase{"FreeExitsOnlyTheCurrentScene", {}, {next_many({0, 1, 2}), free_manager()}, {"enter 2", "exit 2"}}
    ),
    [](const testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); }
);

// Data blocks: zero-filled, one per scene, kept across visits, NULL for a
// scene without data; an exit callback still reaches its own block.
TEST(SceneDataTest, BlocksLiveAsLongAsTheManager) {
    vorn_scenario_run([] {
        struct Ctx {
            SceneManager* manager;
            uint8_t seen_on_exit;
        } ctx{};
        static const Scene kCounting = {
            nullptr,
            [](void* context) {
                Ctx* c = static_cast<Ctx*>(context);
                c->seen_on_exit = *static_cast<uint8_t*>(scene_manager_get_scene_data(c->manager, 0));
            },
            nullptr,
            3};
        static const Scene kNoData = {nullptr, nullptr, nullptr, 0};
        static const Scene* const kScenesHere[] = {&kCounting, &kNoData};
        ctx.manager = scene_manager_alloc(kScenesHere, 2, &ctx);
        scene_manager_next_scene(ctx.manager, 0);
        uint8_t* data = static_cast<uint8_t*>(scene_manager_get_scene_data(ctx.manager, 0));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[0] | data[1] | data[2], 0);
        data[0] = 42;
        scene_manager_next_scene(ctx.manager, 1);
        EXPECT_EQ(ctx.seen_on_exit, 42);
        EXPECT_EQ(scene_manager_get_scene_data(ctx.manager, 1), nullptr);
        scene_manager_previous_scene(ctx.manager);
        EXPECT_EQ(scene_manager_get_scene_data(ctx.manager, 0), data);
        EXPECT_EQ(data[0], 42);
        scene_manager_free(ctx.manager);
    });
}

struct Misuse {
    const char* name;
    void (*call)(SceneManager* manager);
};

class SceneManagerDeathTest : public testing::TestWithParam<Misuse> {};

TEST_P(SceneManagerDeathTest, Crashes) {
    EXPECT_EXIT(
        vorn_scenario_run([] {
            log_to_stderr_visible();
            Recorder r;
            SceneManager* manager = scene_manager_alloc(kScenes, kSceneCount, &r);
            GetParam().call(manager);
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

INSTANTIATE_TEST_SUITE_P(
    Misuse,
    SceneManagerDeathTest,
    testing::Values(
        Misuse{
            "DataOfASceneThatIsNotCurrent",
            [](SceneManager* m) {
                scene_manager_next_scenes(m, std::vector<uint32_t>{0, 1}.data(), 2);
                scene_manager_get_scene_data(m, 0);
            }},
        Misuse{"DataWithAnEmptyStack", [](SceneManager* m) { scene_manager_get_scene_data(m, 0); }},
        Misuse{"DataOfTheNoSceneId", [](SceneManager* m) { scene_manager_get_scene_data(m, SCENE_MANAGER_NO_SCENE); }},
        Misuse{"NextSceneOutOfRange", [](SceneManager* m) { scene_manager_next_scene(m, kSceneCount); }},
        Misuse{"NextScenesWithoutIds", [](SceneManager* m) { scene_manager_next_scenes(m, nullptr, 1); }},
        Misuse{
            "NextScenesWithNoCount",
            [](SceneManager* m) {
                const uint32_t id = 0;
                scene_manager_next_scenes(m, &id, 0);
            }},
        Misuse{"ReplaceOutOfRange", [](SceneManager* m) { scene_manager_replace_current_scene(m, kSceneCount); }},
        Misuse{"AllocWithoutScenes", [](SceneManager*) { scene_manager_alloc(nullptr, 1, nullptr); }},
        Misuse{"AllocWithNoScenes", [](SceneManager*) { scene_manager_alloc(kScenes, 0, nullptr); }},
        Misuse{"NullManager", [](SceneManager*) { scene_manager_get_current_scene_id(nullptr); }}
    ),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); }
);

} // namespace
