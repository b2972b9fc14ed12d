/* The front and back displays' themes: style tables and the apply rules.
 * The system's widget classes are matched by name, so that this library
 * does not depend on the widgets' modules. */
#include <lvgl_addons/lv_themes.h>

#include <font_registry/font_registry.h>
#include <gfx/lv_bar.h>
#include <gfx/lv_draw.h>
#include <gfx/lv_obj.h>
#include <gfx/lv_obj_style.h>
#include <vorn/core/check.h>
#include <vorn/core/record.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

// Ends in a slash because the names below are joined to it as adjacent string literals, giving one
// constant path each.
#define FONT_DIR "/ext/apps_assets/shared/fonts/"
#define FONT_REGULAR_5 FONT_DIR "nolt_regular_5.font"
#define FONT_REGULAR_7 FONT_DIR "nolt_regular_7.font"
#define FONT_REGULAR_9 FONT_DIR "nolt_regular_9.font"
#define FONT_REGULAR_14 FONT_DIR "nolt_regular_14.font"
#define FONT_BOLD_10 FONT_DIR "nolt_bold_10.font"

/* The base class of every widget of the system. */
#define WIDGET_CLASS_NAME "widget"

/* The menu, submenu, variable-item and dialog styles are built for those
 * widget families; no class of this system uses them yet. */
typedef struct {
    // This has to stay the first member, and the struct may hold nothing but lv_style_t:
    // styles_init is given its address and walks the whole struct as an array. The 23 members are
    // initialised as 23 elements, so a new style needs no further setup.
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t transparent;
    lv_style_t transparent_all;
    lv_style_t scrollbar;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_icon_animated;
    lv_style_t menu_sublabel;
    lv_style_t menu_arrow;
    lv_style_t submenu;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t dialog;
    lv_style_t dialog_text;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t margin_right;
    lv_style_t title_card;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
} front_theme_styles_t;

typedef struct {
    // First member and start of the array that styles_init walks, as in the front table; here
    // there are 25 styles. A member of another type would upset both the count and the walk.
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t inverted;
    lv_style_t transparent;
    lv_style_t scrollbar;
    lv_style_t menu;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_arrow;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t dialog;
    lv_style_t dialog_text_main;
    lv_style_t dialog_text_sub;
    lv_style_t dialog_cursor;
    lv_style_t dialog_option;
    lv_style_t title_card_label;
    lv_style_t title_card_container;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
    lv_style_t qr_code_card;
} back_theme_styles_t;

typedef struct {
    // Must stay first. The library passes around a pointer to this base, theme_alloc fills it in
    // through the same address, and the style offsets are counted from it.
    lv_theme_t base;
    front_theme_styles_t styles;
    // Lives in the theme because the fill style keeps a pointer to the gradient, not a copy; a
    // local variable would be gone once the allocator returned.
    lv_grad_dsc_t progress_bar_fill_grad;
} front_theme_t;

typedef struct {
    lv_theme_t base;
    back_theme_styles_t styles;
    // Fonts beyond the three sizes that the base has room for; the back theme loads five fonts in
    // all.
    const lv_font_t* font_dialog;
    const lv_font_t* font_title_card;
} back_theme_t;

/* One step-3 rule: objects exactly of a class (by pointer for the graphics
 * library's classes, by name for the system's) get a style of the theme,
 * given as its offset in the theme object. */
typedef struct {
    // When this is set it decides the match and class_name is ignored; when it is NULL, class_name
    // must be given, as it goes straight to strcmp.
    const lv_obj_class_t* class_p;
    const char* class_name;
    size_t style_offset;
    // The part of the object that the style goes to, for instance the indicator of a bar instead
    // of its background.
    lv_style_selector_t selector;
} theme_rule_t;

/* Where the theme keeps its styles for the two fixed steps and its rules. */
typedef struct {
    size_t screen_offset;
    size_t scrollbar_offset;
    const theme_rule_t* rules;
    size_t rule_count;
} theme_rules_t;

// Offsets count from the start of the whole theme object, not of its style table, so that
// theme_style can add them to the base pointer. A front offset is meaningless in a back theme, so
// each rule table must use its own macro.
#define FRONT_STYLE(name) offsetof(front_theme_t, styles.name)
#define BACK_STYLE(name) offsetof(back_theme_t, styles.name)

// Rules are tried from top to bottom and every match is applied, so a class may have several rows,
// as the bar does for its track and its indicator. Should two rows give one class the same part,
// the later style would win, since the library ranks styles added later higher.
static const theme_rule_t front_rules[] = {
    {&lv_obj_class, NULL, FRONT_STYLE(normal), LV_PART_MAIN},
    {&lv_bar_class, NULL, FRONT_STYLE(normal), LV_PART_MAIN},
    {&lv_bar_class, NULL, FRONT_STYLE(focused), LV_PART_INDICATOR},
    {NULL, WIDGET_CLASS_NAME, FRONT_STYLE(normal), LV_PART_MAIN},
    {NULL, "widget-label", FRONT_STYLE(focused), LV_PART_MAIN},
    {NULL, "widget-progress-bar", FRONT_STYLE(progress_bar), LV_PART_MAIN},
    {NULL, "widget-progress-bar-fill", FRONT_STYLE(progress_bar_fill), LV_PART_MAIN},
    {NULL, "widget-anim-title-card", FRONT_STYLE(title_card), LV_PART_MAIN},
};

// The same scheme for the back display. Label rows carry colour and opacity only; the font comes
// down from a parent with the normal style, because text properties are inherited.
static const theme_rule_t back_rules[] = {
    {&lv_obj_class, NULL, BACK_STYLE(normal), LV_PART_MAIN},
    {&lv_bar_class, NULL, BACK_STYLE(normal), LV_PART_MAIN},
    {&lv_bar_class, NULL, BACK_STYLE(focused), LV_PART_INDICATOR},
    {NULL, WIDGET_CLASS_NAME, BACK_STYLE(normal), LV_PART_MAIN},
    {NULL, "widget-label", BACK_STYLE(focused), LV_PART_MAIN},
    {NULL, "widget-progress-bar", BACK_STYLE(progress_bar), LV_PART_MAIN},
    {NULL, "widget-progress-bar-fill", BACK_STYLE(progress_bar_fill), LV_PART_MAIN},
    {NULL, "title-card-label", BACK_STYLE(title_card_label), LV_PART_MAIN},
    {NULL, "title-card-container", BACK_STYLE(title_card_container), LV_PART_MAIN},
    {NULL, "widget-qr_code", BACK_STYLE(qr_code_card), LV_PART_MAIN},
};

// The counts are taken from the arrays themselves, so a row added to a rule table is picked up
// without another edit.
static const theme_rules_t front_theme_rules = {
    FRONT_STYLE(screen), FRONT_STYLE(scrollbar), front_rules, sizeof(front_rules) / sizeof(front_rules[0])};
static const theme_rules_t back_theme_rules = {
    BACK_STYLE(screen), BACK_STYLE(scrollbar), back_rules, sizeof(back_rules) / sizeof(back_rules[0])};

// A class may have no name, and strcmp must not be given NULL, hence the test before it.
static bool class_is_named(const lv_obj_class_t* class_p, const char* name) {
    return class_p->name != NULL && strcmp(class_p->name, name) == 0;
}

// Walks from the class itself up through its bases, so the plain widget class counts as well. This
// differs from the rules, which look at the object's own class and not at its ancestors.
static bool class_derives_from_widget(const lv_obj_class_t* class_p) {
    for(; class_p != NULL; class_p = class_p->base_class)
        if(class_is_named(class_p, WIDGET_CLASS_NAME))
            return true;
    return false;
}

// Returns a pointer into the theme object. Objects keep that pointer, not a copy of the style, so
// the theme must live as long as any object it was applied to.
static const lv_style_t* theme_style(lv_theme_t* theme, size_t offset) {
    return (const lv_style_t*)((const char*)theme + offset);
}

// Works in three steps: a scrollbar style for anything derived from the widget class, then a
// background for the active screen, then the class rules. An object can collect styles from the
// first step and from one of the other two.
static void theme_apply(lv_theme_t* theme, lv_obj_t* obj, const theme_rules_t* table) {
    const lv_obj_class_t* class_p = obj->class_p;
    if(class_derives_from_widget(class_p))
        lv_obj_add_style(obj, theme_style(theme, table->scrollbar_offset), LV_PART_SCROLLBAR);
    if(lv_obj_get_parent(obj) == NULL) {
        /* Only the active screen is opaque: the top, system and bottom
         * layers are screens too and lie over (or under) it. */
        if(obj == lv_display_get_screen_active(theme->display))
            lv_obj_add_style(obj, theme_style(theme, table->screen_offset), LV_PART_MAIN);
        // Objects without a parent stop here, so a screen of the plain object class does not get
        // the normal style although front_rules and back_rules list that class.
        return;
    }
    for(size_t i = 0; i < table->rule_count; i++) {
        const theme_rule_t* rule = &table->rules[i];
        // The match is exact. A class derived from the label gets nothing from the label's row and
        // needs a row of its own to be styled.
        bool match = rule->class_p != NULL ? class_p == rule->class_p : class_is_named(class_p, rule->class_name);
        if(match)
            lv_obj_add_style(obj, theme_style(theme, rule->style_offset), rule->selector);
    }
}

// The library calls this with the base pointer alone, so the wrapper supplies the table whose
// offsets fit a front_theme_t.
static void front_theme_apply(lv_theme_t* theme, lv_obj_t* obj) {
    theme_apply(theme, obj, &front_theme_rules);
}

static void back_theme_apply(lv_theme_t* theme, lv_obj_t* obj) {
    theme_apply(theme, obj, &back_theme_rules);
}

/* A zeroed theme object of `size` bytes with its base filled in and fonts
 * from the registry (held for good). */
static void* theme_alloc(
    size_t size,
    lv_display_t* display,
    lv_theme_apply_cb_t apply_cb,
    FontRegistry* fonts,
    const char* small,
    const char* normal,
    const char* large
) {
    vorn_check(display);
    // The caller passes the size of its full theme struct, whose first member is the base, so one
    // block holds the base, the styles and the extras.
    lv_theme_t* theme = (lv_theme_t*)calloc(1, size);
    vorn_check(theme);
    theme->apply_cb = apply_cb;
    theme->display = display;
    theme->font_small = font_registry_load_font(fonts, small);
    theme->font_normal = font_registry_load_font(fonts, normal);
    theme->font_large = font_registry_load_font(fonts, large);
    return theme;
}

static void style_text(lv_style_t* style, lv_color_t color, lv_opa_t opa) {
    lv_style_set_text_color(style, color);
    lv_style_set_text_opa(style, opa);
}

static void style_bg(lv_style_t* style, lv_color_t color, lv_opa_t opa) {
    lv_style_set_bg_color(style, color);
    lv_style_set_bg_opa(style, opa);
}

// The padding adds 6 pixels to the width and 3 to the height: a 9-pixel line gives a box 12 pixels
// high. The editor style of the back theme undoes exactly these values, so change both together.
static void style_item_box(lv_style_t* style) {
    lv_style_set_pad_hor(style, 3);
    lv_style_set_pad_top(style, 2);
    lv_style_set_pad_bottom(style, 1);
    lv_style_set_radius(style, 4);
}

static void style_flex(lv_style_t* style, lv_flex_flow_t flow) {
    lv_style_set_layout(style, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(style, flow);
}

// Main places the children along the flow, cross places them across it within a row or column, and
// track places the rows or columns themselves.
static void style_flex_place(lv_style_t* style, lv_flex_align_t main, lv_flex_align_t cross, lv_flex_align_t track) {
    lv_style_set_flex_main_place(style, main);
    lv_style_set_flex_cross_place(style, cross);
    lv_style_set_flex_track_place(style, track);
}

/* The first three styles of both tables: the opaque black screen, the
 * display's grey text in its normal font, and white text. */
static void
style_base(lv_style_t* screen, lv_style_t* normal, lv_style_t* focused, uint32_t grey, const lv_font_t* font) {
    style_bg(screen, lv_color_black(), LV_OPA_COVER);
    style_text(normal, lv_color_hex(grey), LV_OPA_COVER);
    // Only the normal style names a font; focused changes colour and opacity and leaves the
    // inherited font in place.
    lv_style_set_text_font(normal, font);
    style_text(focused, lv_color_white(), LV_OPA_COVER);
}

// Clears count styles lying one after another from first. It has to run before any setter, because
// initialising a style drops the properties already in it.
static void styles_init(lv_style_t* first, size_t count) {
    for(size_t i = 0; i < count; i++)
        lv_style_init(&first[i]);
}

// Loads the fonts, initialises the style table and then fills it, in that order, since the styles
// take their fonts from the base. Small and normal are the same 5-pixel font here. The theme is
// returned without being set on the display.
lv_theme_t* lv_theme_front_alloc(lv_display_t* display) {
    FontRegistry* fonts = (FontRegistry*)vorn_record_open(RECORD_FONT_REGISTRY);
    front_theme_t* theme = (front_theme_t*)theme_alloc(
        sizeof(front_theme_t), display, front_theme_apply, fonts, FONT_REGULAR_5, FONT_REGULAR_5, FONT_REGULAR_7
    );
    front_theme_styles_t* s = &theme->styles;
    const lv_font_t* font_normal = theme->base.font_normal;
    styles_init(&s->screen, sizeof(*s) / sizeof(lv_style_t));

    style_base(&s->screen, &s->normal, &s->focused, 0x666666, font_normal);

    // 127 of 255 is about half. No colour is given, so a disabled object keeps its own and is
    // merely dimmed.
    lv_style_set_text_opa(&s->disabled, 127);
    lv_style_set_image_opa(&s->disabled, 127);

    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_image_opa(&s->transparent, LV_OPA_TRANSP);

    // Fades the object as a whole, whereas the style above hides background, text and image but
    // would leave a border visible.
    lv_style_set_opa(&s->transparent_all, LV_OPA_TRANSP);

    lv_style_set_width(&s->scrollbar, 1);
    lv_style_set_length(&s->scrollbar, 3);
    style_bg(&s->scrollbar, lv_color_white(), LV_OPA_COVER);
    lv_style_set_outline_color(&s->scrollbar, lv_color_white());
    lv_style_set_outline_opa(&s->scrollbar, LV_OPA_20);

    lv_style_set_margin_top(&s->menu_item, -1);

    lv_style_set_image_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_set_opa(&s->menu_icon_animated, LV_OPA_COVER);

    lv_style_set_max_width(&s->menu_sublabel, 26);

    lv_style_set_pad_hor(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, font_normal);

    lv_style_set_pad_row(&s->submenu, 1);
    lv_style_set_pad_right(&s->submenu, 2);

    // In a column with the submenu style, the row gap of 1 and this margin of -2 add up to -1, so
    // neighbouring items overlap by one pixel.
    lv_style_set_margin_top(&s->submenu_item, -2);

    lv_style_set_pad_hor(&s->submenu_cursor, 1);
    lv_style_set_text_font(&s->submenu_cursor, font_normal);

    style_flex(&s->dialog, LV_FLEX_FLOW_ROW);
    style_flex_place(&s->dialog, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);

    lv_style_set_pad_ver(&s->dialog_text, 0);
    lv_style_set_width(&s->dialog_text, lv_pct(100));
    // Lines are set 2 pixels closer than the font's line height: a height of 7 gives a step of 5.
    lv_style_set_text_line_space(&s->dialog_text, -2);
    lv_style_set_max_height(&s->dialog_text, lv_pct(100));

    lv_style_set_margin_top(&s->var_item, -2);
    lv_style_set_text_line_space(&s->var_item, -2);

    lv_style_set_pad_column(&s->var_item_editor, 1);
    lv_style_set_pad_bottom(&s->var_item_editor, 1);
    lv_style_set_pad_right(&s->var_item_editor, 1);

    lv_style_set_margin_right(&s->margin_right, 2);

    lv_style_set_pad_column(&s->title_card, 2);
    lv_style_set_text_font(&s->title_card, theme->base.font_large);

    style_bg(&s->progress_bar, lv_color_hex(0x333333), LV_OPA_COVER);

    lv_grad_dsc_t* grad = &theme->progress_bar_fill_grad;
    grad->dir = LV_GRAD_DIR_HOR;
    grad->stops_count = 2;
    // Positions run from 0 to 255, so these two stops span the full width, dark green on the left
    // and bright green on the right; halfway the colour is about 0x137237. The gradient covers the
    // fill object, so its right edge is bright however short the fill is.
    grad->stops[0] = {lv_color_hex(0x104224), LV_OPA_COVER, 0};
    grad->stops[1] = {lv_color_hex(0x16A34A), LV_OPA_COVER, 255};
    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_bg_grad(&s->progress_bar_fill, grad);
    return &theme->base;
}

// Follows the same order as the front allocator: fonts, style initialisation, then values. The
// normal font is the 9-pixel one and the large font is bold. The two extra fonts are loaded before
// the dialog and title card styles that use them.
lv_theme_t* lv_theme_back_alloc(lv_display_t* display) {
    FontRegistry* fonts = (FontRegistry*)vorn_record_open(RECORD_FONT_REGISTRY);
    back_theme_t* theme = (back_theme_t*)theme_alloc(
        sizeof(back_theme_t), display, back_theme_apply, fonts, FONT_REGULAR_5, FONT_REGULAR_9, FONT_BOLD_10
    );
    theme->font_dialog = font_registry_load_font(fonts, FONT_REGULAR_7);
    theme->font_title_card = font_registry_load_font(fonts, FONT_REGULAR_14);
    back_theme_styles_t* s = &theme->styles;
    const lv_font_t* font_normal = theme->base.font_normal;
    styles_init(&s->screen, sizeof(*s) / sizeof(lv_style_t));

    style_base(&s->screen, &s->normal, &s->focused, 0xAAAAAA, font_normal);

    // Dims by a darker grey at full opacity, not by transparency as on the front, and so affects
    // text only.
    style_text(&s->disabled, lv_color_hex(0x444444), LV_OPA_COVER);

    style_bg(&s->inverted, lv_color_white(), LV_OPA_COVER);
    style_text(&s->inverted, lv_color_black(), LV_OPA_COVER);
    lv_style_set_image_recolor(&s->inverted, lv_color_black());

    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);

    lv_style_set_width(&s->scrollbar, 1);
    lv_style_set_pad_right(&s->scrollbar, 1);
    lv_style_set_length(&s->scrollbar, 5);
    style_bg(&s->scrollbar, lv_color_white(), LV_OPA_COVER);
    lv_style_set_outline_color(&s->scrollbar, lv_color_hex(0x444444));
    lv_style_set_outline_opa(&s->scrollbar, LV_OPA_COVER);

    lv_style_set_pad_left(&s->menu, 2);
    lv_style_set_pad_top(&s->menu, 2);
    lv_style_set_pad_row(&s->menu, 2);
    // The scrollbar is 1 pixel wide and sits 1 pixel from the edge, so a right padding of 6 leaves
    // 4 clear pixels between the items and the bar.
    lv_style_set_pad_right(&s->menu, 6);

    style_item_box(&s->menu_item);
    lv_style_set_flex_cross_place(&s->menu_item, LV_FLEX_ALIGN_CENTER);

    lv_style_set_margin_right(&s->menu_icon, 6);
    lv_style_set_image_recolor(&s->menu_icon, lv_color_hex(0xAAAAAA));
    // At full recolour opacity the icon's own colours are replaced by the grey and just its shape,
    // the alpha channel, remains.
    lv_style_set_image_recolor_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_set_pad_left(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, font_normal);

    style_item_box(&s->submenu_item);
    lv_style_set_pad_column(&s->submenu_item, 3);

    lv_style_set_width(&s->submenu_cursor, 0);
    // Cancels the item's column gap of 3. With a width of 0 the cursor takes 0 + 3 - 3 = 0 pixels,
    // so the text beside it does not shift when the cursor is shown.
    lv_style_set_margin_right(&s->submenu_cursor, -3);

    style_item_box(&s->var_item);
    lv_style_set_pad_column(&s->var_item, 3);

    lv_style_set_pad_column(&s->var_item_editor, 2);
    // The margins of -3, -2 and -1 are the item box's paddings negated, so an editor inside an
    // item reaches the edges of its box.
    lv_style_set_margin_hor(&s->var_item_editor, -3);
    lv_style_set_margin_top(&s->var_item_editor, -2);
    lv_style_set_margin_bottom(&s->var_item_editor, -1);

    style_flex(&s->dialog, LV_FLEX_FLOW_COLUMN);
    style_flex_place(&s->dialog, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
    lv_style_set_pad_left(&s->dialog, 2);
    lv_style_set_pad_top(&s->dialog, 2);
    lv_style_set_pad_right(&s->dialog, 2);
    lv_style_set_pad_row(&s->dialog, 2);

    // In the dialog's column the main text takes the height left over by the other children. Below
    // it, this style's margin of 2 and the row gap of 2 make 4 pixels.
    lv_style_set_flex_grow(&s->dialog_text_main, 1);
    lv_style_set_text_font(&s->dialog_text_main, theme->font_dialog);
    lv_style_set_margin_bottom(&s->dialog_text_main, 2);

    lv_style_set_flex_grow(&s->dialog_text_sub, 0);
    // A percentage of the parent's content width: with 100 pixels available the text may be at
    // most 60 wide.
    lv_style_set_max_width(&s->dialog_text_sub, lv_pct(60));
    lv_style_set_text_font(&s->dialog_text_sub, theme->font_dialog);

    lv_style_set_width(&s->dialog_cursor, LV_SIZE_CONTENT);
    lv_style_set_margin_right(&s->dialog_cursor, 0);
    lv_style_set_pad_left(&s->dialog_cursor, 3);

    lv_style_set_width(&s->dialog_option, lv_pct(100));

    lv_style_set_text_color(&s->title_card_label, lv_color_white());
    // Set explicitly, as the label would otherwise inherit the much smaller normal font.
    lv_style_set_text_font(&s->title_card_label, theme->font_title_card);

    style_flex(&s->title_card_container, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_cross_place(&s->title_card_container, LV_FLEX_ALIGN_CENTER);
    lv_style_set_pad_column(&s->title_card_container, 6);

    lv_style_set_bg_opa(&s->progress_bar, LV_OPA_20);
    lv_style_set_radius(&s->progress_bar, 3);

    style_bg(&s->progress_bar_fill, lv_color_white(), LV_OPA_COVER);
    // Same radius as the track, so the ends of a full bar line up with it.
    lv_style_set_radius(&s->progress_bar_fill, 3);

    lv_style_set_radius(&s->qr_code_card, 4);
    // Leaves a light margin around the code, which scanners need to find it against the black
    // screen. Being as large as the corner radius, it also keeps the rounding away from the code.
    lv_style_set_pad_all(&s->qr_code_card, 4);
    style_bg(&s->qr_code_card, lv_color_white(), LV_OPA_COVER);
    return &theme->base;
}
