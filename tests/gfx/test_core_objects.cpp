// Objects and classes: creation order, deletion order, the tree, flags,
// states and events.
#include "core_fixture.h"

#include <gfx/lv_font_builtin.h>
#include <vorn/core/memmgr_heap.h>

using namespace gfx_core_test;

namespace {

// Two classes over the plain object: base_a, and derived_b over it. Both
// trace their constructor, destructor and events.
void ctor_a(const lv_obj_class_t*, lv_obj_t*) {
    trace.push_back("ctor a");
}
void ctor_b(const lv_obj_class_t*, lv_obj_t*) {
    trace.push_back("ctor b");
}
// Reads the name from the user data, so it must still be there when the destructors run. Objects
// of these classes need a non-null name, because a std::string cannot be built from a null
// pointer.
void dtor_a(const lv_obj_class_t*, lv_obj_t* obj) {
    trace.push_back("dtor a " + std::string((const char*)lv_obj_get_user_data(obj)));
}
void dtor_b(const lv_obj_class_t*, lv_obj_t* obj) {
    trace.push_back("dtor b " + std::string((const char*)lv_obj_get_user_data(obj)));
}

// Decides whether event_b hands events on to base_a. It is shared by the tests of this suite, so a
// test that clears it must set it back.
bool b_passes_on = true;

// Traces a single event code, so the many events of creation and layout do not fill the trace.
// Every event is passed on to the base class.
void event_a(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_event_get_code(e) == LV_EVENT_STYLE_CHANGED)
        trace.push_back("class a");
    lv_obj_event_base(class_p, e);
}
// Declared ahead because derived_b below names it before its body appears.
void event_b(const lv_obj_class_t* class_p, lv_event_t* e);

const lv_obj_class_t base_a = {
    &lv_obj_class,
    ctor_a,
    dtor_a,
    event_a,
    nullptr,
    "base_a",
    0,
    0,
    sizeof(lv_obj_t),
};
const lv_obj_class_t derived_b = {
    &base_a,
    ctor_b,
    dtor_b,
    event_b,
    nullptr,
    "derived_b",
    0,
    0,
    sizeof(lv_obj_t) + 8,
};

// Writes its entry before calling the base, which gives "class b" before "class a". When it does
// not pass the event on, base_a never sees it.
void event_b(const lv_obj_class_t* class_p, lv_event_t* e) {
    if(lv_event_get_code(e) == LV_EVENT_STYLE_CHANGED)
        trace.push_back("class b");
    if(b_passes_on)
        lv_obj_event_base(class_p, e);
}

// The name is set between allocation and initialisation, so code that runs during
// lv_obj_class_init_obj can already read it. The object keeps the bare pointer, so the string must
// outlive it; string literals do.
lv_obj_t* create_b(lv_obj_t* parent, const char* name) {
    lv_obj_t* obj = lv_obj_class_create_obj(&derived_b, parent);
    lv_obj_set_user_data(obj, (void*)name);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Tells screens from other objects by the missing parent.
void theme_apply(lv_theme_t*, lv_obj_t* obj) {
    trace.push_back(lv_obj_get_parent(obj) != nullptr ? "theme" : "theme screen");
}

// Runs after the new object has joined the tree: the event's parameter must be the parent's last
// child, which index -1 returns.
void on_child_created(lv_event_t* e) {
    EXPECT_EQ(lv_event_get_param(e), lv_obj_get_child(lv_event_get_target_obj(e), -1));
    trace.push_back("child created");
}

// The test registers the display as its own user data, so this proves that the display is the
// target. The parameter is the new object, which must be of base_a's family, so create objects
// with create_b while this is installed.
void on_display_create(lv_event_t* e) {
    EXPECT_EQ(lv_event_get_target(e), lv_event_get_user_data(e));
    EXPECT_TRUE(lv_obj_has_class((lv_obj_t*)lv_event_get_param(e), &base_a));
    trace.push_back("display create");
}

// The name comes from the listener's user data rather than from the object, so it works for the
// plain screen too, which has no name of its own.
void trace_named(lv_event_t* e) {
    const char* what = lv_event_get_code(e) == LV_EVENT_DELETE ? "delete " : "child deleted ";
    trace.push_back(what + std::string((const char*)lv_event_get_user_data(e)));
}

} // namespace

TEST_F(GfxCoreTest, CreationRunsThemeThenConstructorsBaseFirstThenChildCreatedThenDisplayHook) {
    lv_theme_t theme = {};
    theme.apply_cb = theme_apply;
    lv_display_set_theme(disp, &theme);
    lv_obj_add_event_cb(screen, on_child_created, LV_EVENT_CHILD_CREATED, nullptr);
    lv_display_add_event_cb(disp, on_display_create, LV_EVENT_CREATE, disp);
    // Setting the theme has already applied it to the screen and traced that, so those entries are
    // dropped before the object is created.
    trace.clear();

    lv_obj_t* obj = create_b(screen, "b");

    EXPECT_EQ(trace, (std::vector<std::string>{"theme", "ctor a", "ctor b", "child created", "display create"}));
    EXPECT_TRUE(lv_obj_check_type(obj, &derived_b));
    // lv_obj_check_type wants the exact class, while lv_obj_has_class also accepts its bases.
    EXPECT_FALSE(lv_obj_check_type(obj, &base_a));
    EXPECT_TRUE(lv_obj_has_class(obj, &base_a));
    EXPECT_TRUE(lv_obj_has_class(obj, &lv_obj_class));
    EXPECT_FALSE(lv_obj_has_class(screen, &base_a));
    EXPECT_EQ(lv_obj_get_class(obj), &derived_b);
    EXPECT_EQ(lv_obj_get_display(obj), disp);
    EXPECT_EQ(lv_obj_get_screen(obj), screen);
}

// Two entries appear, one for the active screen and one for second_screen, which is not shown. The
// bottom, top and system layers have no parent either, so they would add further "theme screen"
// entries if the theme reached them.
TEST_F(GfxCoreTest, SettingTheThemeAppliesItToScreensButNotToTheLayers) {
    lv_theme_t theme = {};
    theme.apply_cb = theme_apply;
    lv_obj_t* second_screen = lv_obj_create(nullptr);
    lv_display_set_theme(disp, &theme);
    EXPECT_EQ(trace, (std::vector<std::string>{"theme screen", "theme screen"}));
    EXPECT_EQ(lv_obj_get_parent(second_screen), nullptr);
    EXPECT_EQ(lv_display_get_screen_active(disp), screen);
}

TEST_F(GfxCoreTest, DeletionGoesChildrenFirstWithDeleteEventThenDestructorsFromTheOwnClassUp) {
    lv_obj_t* parent = create_b(screen, "parent");
    lv_obj_t* child = create_b(parent, "child");
    create_b(child, "grandchild");
    // The delete listener gets the same name as the object's user data, which lets the trace line
    // up events and destructors.
    for(auto [obj, name] : {std::pair{parent, "parent"}, {child, "child"}, {lv_obj_get_child(child, 0), "grandchild"}})
        lv_obj_add_event_cb(obj, trace_named, LV_EVENT_DELETE, (void*)name);
    // The screen hears of a deleted child once, for its direct child parent, and not for the two
    // objects further down.
    lv_obj_add_event_cb(screen, trace_named, LV_EVENT_CHILD_DELETED, (void*)"screen");
    trace.clear();

    lv_obj_delete(parent);

    // The deepest object goes first. Each one gets its delete event while still whole, then the
    // destructor of derived_b, then that of base_a, the reverse of construction. The screen is
    // told at the very end.
    EXPECT_EQ(
        trace,
        (std::vector<std::string>{
            "delete grandchild",
            "dtor b grandchild",
            "dtor a grandchild",
            "delete child",
            "dtor b child",
            "dtor a child",
            "delete parent",
            "dtor b parent",
            "dtor a parent",
            "child deleted screen",
        })
    );
    EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
}

TEST_F(GfxCoreTest, AClassWithoutAnInstanceSizeTakesItsBaseClasssSize) {
    // A label under another class name: its object must hold a whole label.
    static const lv_obj_class_t renamed_label = {
        &lv_label_class,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        "renamed-label",
        0,
        0,
        0,
    };
    // The class has size 0 and no callbacks of its own, so both the memory for the label's fields
    // and the behaviour must come from lv_label_class. The text and the width above 0 show that
    // the two arrived.
    lv_obj_t* label = lv_obj_class_create_obj(&renamed_label, screen);
    lv_obj_class_init_obj(label);
    lv_obj_set_style_text_font(label, &lv_font_nolt_regular_7, LV_PART_MAIN);
    lv_label_set_text(label, "wide enough");
    lv_obj_update_layout(screen);
    EXPECT_STREQ(lv_label_get_text(label), "wide enough");
    EXPECT_GT(lv_obj_get_width(label), 0);
    EXPECT_TRUE(lv_obj_has_class(label, &lv_label_class));
}

TEST_F(GfxCoreTest, ChildrenKeepTheirOrderAndMoveToTheForegroundOrBackground) {
    lv_obj_t* a = lv_obj_create(screen);
    lv_obj_t* b = lv_obj_create(screen);
    lv_obj_t* c = lv_obj_create(screen);
    struct Case {
        int32_t index;
        lv_obj_t* expected;
    };
    // Negative indexes count from the end, so -1 is c and -3 is a. One step beyond either end, 3
    // or -4, returns null.
    for(const Case& k : {Case{0, a}, {1, b}, {2, c}, {3, nullptr}, {-1, c}, {-3, a}, {-4, nullptr}})
        EXPECT_EQ(lv_obj_get_child(screen, k.index), k.expected) << k.index;
    EXPECT_EQ(lv_obj_get_index(b), 1);

    // The foreground is the end of the child list and the background its start. The order goes
    // from a, b, c to b, c, a and then to c, b, a.
    lv_obj_move_foreground(a);
    EXPECT_EQ(lv_obj_get_child(screen, 0), b);
    EXPECT_EQ(lv_obj_get_child(screen, 2), a);
    lv_obj_move_background(c);
    EXPECT_EQ(lv_obj_get_child(screen, 0), c);
    EXPECT_EQ(lv_obj_get_child(screen, 1), b);

    lv_obj_clean(screen);
    EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
}

TEST_F(GfxCoreTest, FlagsAndStates) {
    lv_obj_t* obj = lv_obj_create(screen);
    EXPECT_TRUE(lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE));
    EXPECT_FALSE(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN));
    lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING);
    EXPECT_TRUE(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING));
    // Removing a combination clears each flag in it and leaves the others, so floating stays set.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_SCROLLABLE);
    EXPECT_FALSE(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN));
    EXPECT_FALSE(lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE));
    EXPECT_TRUE(lv_obj_has_flag(obj, LV_OBJ_FLAG_FLOATING));

    EXPECT_EQ(lv_obj_get_state(obj), LV_STATE_DEFAULT);
    lv_obj_add_state(obj, LV_STATE_FOCUSED);
    EXPECT_TRUE(lv_obj_has_state(obj, LV_STATE_FOCUSED));
    lv_obj_remove_state(obj, LV_STATE_FOCUSED);
    EXPECT_FALSE(lv_obj_has_state(obj, LV_STATE_FOCUSED));
}

// The object's own class comes first, then its base, then the added listeners. When class b does
// not pass the event on, base_a is skipped but the listener still runs.
TEST_F(GfxCoreTest, ClassEventCallbacksRunFromTheOwnClassUpThenTheListeners) {
    struct Case {
        bool passes_on;
        std::vector<std::string> expected;
    };
    for(const Case& k : {
            Case{true, {"class b", "class a", "listener"}},
            Case{false, {"class b", "listener"}},
        }) {
        b_passes_on = k.passes_on;
        lv_obj_t* obj = create_b(screen, "b");
        lv_obj_add_event_cb(
            obj, [](lv_event_t*) { trace.push_back("listener"); }, LV_EVENT_STYLE_CHANGED, nullptr
        );
        trace.clear();
        lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
        EXPECT_EQ(trace, k.expected) << k.passes_on;
        lv_obj_delete(obj);
    }
    // Restores the shared switch for the tests that follow.
    b_passes_on = true;
}

namespace {

// A copy of what one callback run saw, since the event itself is valid only during the call.
struct Seen {
    lv_obj_t* target;
    lv_obj_t* current;
    void* user_data;
    void* param;
    lv_event_code_t code;
};
std::vector<Seen> seen;

void record(lv_event_t* e) {
    seen.push_back(
        {lv_event_get_target_obj(e),
         lv_event_get_current_target_obj(e),
         lv_event_get_user_data(e),
         lv_event_get_param(e),
         lv_event_get_code(e)}
    );
}

} // namespace

TEST_F(GfxCoreTest, AListenerOnAnotherObjectGetsItsUserDataAndOnlyTheCodesItFilters) {
    lv_obj_t* watched = lv_obj_create(screen);
    lv_obj_t* watcher = lv_obj_create(screen);
    lv_obj_add_event_cb(watched, record, LV_EVENT_LAYOUT_CHANGED, watcher);
    // The same callback is registered twice with different user data and filters. LAYOUT_CHANGED
    // therefore runs it twice, in the order of registration, and SCROLL once, which makes three
    // records.
    lv_obj_add_event_cb(watched, record, LV_EVENT_ALL, nullptr);
    seen.clear();
    int param = 0;

    EXPECT_EQ(lv_obj_send_event(watched, LV_EVENT_LAYOUT_CHANGED, &param), LV_RESULT_OK);
    EXPECT_EQ(lv_obj_send_event(watched, LV_EVENT_SCROLL, nullptr), LV_RESULT_OK);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, watched);
    EXPECT_EQ(seen[0].current, watched);
    EXPECT_EQ(seen[0].user_data, watcher);
    EXPECT_EQ(seen[0].param, &param);
    EXPECT_EQ(seen[1].user_data, nullptr);
    EXPECT_EQ(seen[1].code, LV_EVENT_LAYOUT_CHANGED);
    EXPECT_EQ(seen[2].code, LV_EVENT_SCROLL);

    // Takes off just the registration whose user data matches, so the one with null user data
    // still answers below. Removing that as well succeeds once, and then nothing is left to
    // remove.
    EXPECT_EQ(lv_obj_remove_event_cb_with_user_data(watched, record, watcher), 1u);
    seen.clear();
    lv_obj_send_event(watched, LV_EVENT_LAYOUT_CHANGED, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].user_data, nullptr);
    EXPECT_TRUE(lv_obj_remove_event_cb(watched, record));
    EXPECT_FALSE(lv_obj_remove_event_cb(watched, record));
}

namespace {

// Listeners 0, 1, 2 on one object; listener `remover` removes listener
// `removed` (by its user data) when it runs.
struct RemovalCase {
    int remover;
    int removed;
    std::vector<std::string> first_run;
    std::vector<std::string> second_run;
};
lv_obj_t* removal_obj;
const RemovalCase* removal_case;
// The addresses serve as user data and tell the three registrations of one callback apart. They
// must stay valid as long as the listeners do.
int listener_ids[3] = {0, 1, 2};

// Traces its number before removing, so a listener that removes itself still appears in that run.
// A null removal_case turns removal off.
void numbered(lv_event_t* e) {
    int id = *(int*)lv_event_get_user_data(e);
    trace.push_back(std::to_string(id));
    if(removal_case != nullptr && id == removal_case->remover)
        lv_obj_remove_event_cb_with_user_data(removal_obj, numbered, &listener_ids[removal_case->removed]);
}

} // namespace

// A listener removed before its turn is skipped in the same run: 0 removes 1 and the trace is 0,
// 2. One that has already run, such as 0 removed by 2, is missing from the second run only.
// Removal must not make the loop skip or repeat a neighbour.
TEST_F(GfxCoreTest, ListenersMayRemoveThemselvesOrOthersWhileTheEventRuns) {
    const RemovalCase cases[] = {
        {1, 1, {"0", "1", "2"}, {"0", "2"}},
        {0, 1, {"0", "2"}, {"0", "2"}},
        {1, 2, {"0", "1"}, {"0", "1"}},
        {2, 0, {"0", "1", "2"}, {"1", "2"}},
    };
    for(const RemovalCase& k : cases) {
        removal_obj = lv_obj_create(screen);
        for(int& id : listener_ids)
            lv_obj_add_event_cb(removal_obj, numbered, LV_EVENT_SCROLL, &id);
        removal_case = &k;
        trace.clear();
        lv_obj_send_event(removal_obj, LV_EVENT_SCROLL, nullptr);
        EXPECT_EQ(trace, k.first_run) << k.remover << " removes " << k.removed;
        // The second run only shows who is left, so no listener may try to remove again.
        removal_case = nullptr;
        trace.clear();
        lv_obj_send_event(removal_obj, LV_EVENT_SCROLL, nullptr);
        EXPECT_EQ(trace, k.second_run) << k.remover << " removes " << k.removed;
        lv_obj_delete(removal_obj);
    }
}

// The first listener deletes the object, so the second must not run and the sender learns from
// LV_RESULT_INVALID that its pointer is dead. Callers have to check that result before using the
// object again.
TEST_F(GfxCoreTest, SendingReportsInvalidWhenAListenerDeletedTheObject) {
    lv_obj_t* obj = lv_obj_create(screen);
    lv_obj_add_event_cb(
        obj,
        [](lv_event_t* e) {
            trace.push_back("deleting");
            lv_obj_delete(lv_event_get_target_obj(e));
        },
        LV_EVENT_SCROLL,
        nullptr
    );
    lv_obj_add_event_cb(
        obj, [](lv_event_t*) { trace.push_back("after"); }, LV_EVENT_SCROLL, nullptr
    );
    EXPECT_EQ(lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr), LV_RESULT_INVALID);
    EXPECT_EQ(trace, std::vector<std::string>{"deleting"});
    EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
}

TEST_F(GfxCoreTest, DisplaysHaveFourLayerScreensAndLoadScreens) {
    lv_obj_t* layers[] = {
        lv_display_get_layer_bottom(disp),
        lv_display_get_screen_active(disp),
        lv_display_get_layer_top(disp),
        lv_display_get_layer_sys(disp),
    };
    for(lv_obj_t* layer : layers) {
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(lv_obj_get_parent(layer), nullptr);
        EXPECT_EQ(lv_obj_get_display(layer), disp);
        EXPECT_EQ(coords_of(layer), area(0, 0, 159, 79));
    }
    EXPECT_EQ(lv_display_get_default(), disp);
    EXPECT_EQ(lv_display_get_horizontal_resolution(disp), 160);
    EXPECT_EQ(lv_display_get_vertical_resolution(disp), 80);

    lv_display_t* second = lv_display_create(72, 16);
    // A second display does not take over as the default, so the screen created below without a
    // parent still belongs to disp.
    EXPECT_EQ(lv_display_get_default(), disp);
    EXPECT_EQ(coords_of(lv_display_get_screen_active(second)), area(0, 0, 71, 15));
    lv_obj_t* other = lv_obj_create(nullptr);
    EXPECT_EQ(lv_obj_get_display(other), disp);
    lv_screen_load(other);
    EXPECT_EQ(lv_display_get_screen_active(disp), other);

    int marker = 0;
    lv_display_set_user_data(second, &marker);
    // One past marker is just a second distinct pointer that shows the two slots are separate. It
    // is compared and never read through.
    lv_display_set_driver_data(second, &marker + 1);
    EXPECT_EQ(lv_display_get_user_data(second), &marker);
    EXPECT_EQ(lv_display_get_driver_data(second), &marker + 1);
    lv_display_set_color_format(second, LV_COLOR_FORMAT_L8);
    EXPECT_EQ(lv_display_get_color_format(second), LV_COLOR_FORMAT_L8);
    // This format is not accepted for a display, and the refused call leaves L8 in place.
    lv_display_set_color_format(second, LV_COLOR_FORMAT_I4);
    EXPECT_EQ(lv_display_get_color_format(second), LV_COLOR_FORMAT_L8);
    lv_display_delete(second);
    EXPECT_EQ(lv_display_get_default(), disp);
}

TEST_F(GfxCoreTest, DeletingATreeGivesBackEverythingItTook) {
    // Static, as objects refer to the style while they use it. What it allocates is taken before
    // the free heap is measured, so it is reset only after the comparison.
    static lv_style_t shared;
    lv_style_init(&shared);
    lv_style_set_radius(&shared, 2);
    lv_obj_t* holder = lv_obj_create(screen);
    // Lays out the holder before measuring, so memory this pass may keep is not mistaken for a
    // loss.
    lv_obj_update_layout(screen);
    size_t free_before = xPortGetFreeHeapSize();

    lv_obj_t* parent = lv_obj_create(holder);
    lv_obj_set_flex_flow(parent, LV_FLEX_FLOW_ROW);
    lv_obj_add_style(parent, &shared, LV_PART_MAIN);
    for(int i = 0; i < 5; i++) {
        lv_obj_t* child = create_b(parent, "child");
        lv_obj_set_style_bg_opa(child, LV_OPA_COVER, LV_PART_MAIN | LV_STATE_FOCUSED);
        lv_obj_add_style(child, &shared, LV_PART_SCROLLBAR);
        // These listeners sit on holder, which outlives the children they name as user data. The
        // five calls after the deletion take them off before the heap is compared.
        lv_obj_add_event_cb(holder, record, LV_EVENT_ALL, child);
        lv_obj_add_event_cb(child, record, LV_EVENT_ALL, nullptr);
        // Ties each child to an object outside the deleted tree, so deleting the child must also
        // give back whatever that tie took.
        lv_obj_align_to(child, holder, LV_ALIGN_OUT_BOTTOM_MID, 0, 0);
    }
    lv_obj_update_layout(screen);
    lv_obj_scroll_by(parent, 0, 1, LV_ANIM_OFF);
    lv_obj_delete(parent);
    for(int i = 0; i < 5; i++)
        lv_obj_remove_event_cb(holder, record);
    lv_obj_update_layout(screen);

    // An exact match is required, so even one small block left behind by styles, listeners, aligns
    // or scrolling fails the test.
    EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
    lv_style_reset(&shared);
}
