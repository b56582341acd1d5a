// A test helper for the private desktop: what a window shows, as the accessibility bus reports it.
//   wt_atspi_tree window TITLE [DEPTH]  prints the window titled TITLE as "window x y width height",
//                         then one line per showing element inside it, down to DEPTH levels (all
//                         without it): "role<TAB>x y width height<TAB>name", screen coordinates
//   wt_atspi_tree find ROLE NAME        prints "x y width height" of the first showing element of
//                         that role (as AT-SPI names it: "menu item", "label") and name anywhere
//   wt_atspi_tree all                   prints the desktop's tree, showing or not, six levels deep (for
//                         finding out why a test does not see something)
//   Exit 1 when there is no such window or element.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {
bool showing(AtspiAccessible* node) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states) g_object_unref(states);
    return shown;
}

bool extents(AtspiAccessible* node, AtspiRect* out) {
    AtspiComponent* component = atspi_accessible_get_component_iface(node);
    if (!component) return false;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_clear_error(&error);
    g_object_unref(component);
    if (!rect) return false;
    *out = *rect;
    g_free(rect);
    return true;
}

std::string text(gchar* value) {
    std::string s = value ? value : "";
    g_free(value);
    for (char& c : s)
        if (c == '\t' || c == '\n') c = ' ';
    return s;
}

int maxDepth = 60;

void dump(AtspiAccessible* node, int depth) {
    if (!node || depth >= maxDepth) return;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        if (showing(child)) {
            AtspiRect r{};
            if (extents(child, &r)) {
                const std::string role = text(atspi_accessible_get_role_name(child, &error));
                g_clear_error(&error);
                const std::string name = text(atspi_accessible_get_name(child, &error));
                g_clear_error(&error);
                std::printf("%s\t%d %d %d %d\t%s\n", role.c_str(), r.x, r.y, r.width, r.height, name.c_str());
            }
            dump(child, depth + 1);
        }
        g_object_unref(child);
    }
}

bool find(AtspiAccessible* node, const std::string& role, const std::string& name, int depth, AtspiRect* out) {
    if (!node || depth > 60) return false;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        bool found = false;
        if (showing(child) || depth < 2) {
            const std::string childRole = text(atspi_accessible_get_role_name(child, &error));
            g_clear_error(&error);
            if (childRole == role && text(atspi_accessible_get_name(child, &error)) == name && showing(child))
                found = extents(child, out) && out->width > 0;
            g_clear_error(&error);
            if (!found) found = find(child, role, name, depth + 1, out);
        }
        g_object_unref(child);
        if (found) return true;
    }
    return false;
}

// The showing frame of that title among the desktop's applications.
AtspiAccessible* window(AtspiAccessible* desktop, const std::string& title) {
    GError* error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (gint a = 0; a < apps; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, &error);
        g_clear_error(&error);
        if (!app) continue;
        const gint windows = atspi_accessible_get_child_count(app, &error);
        g_clear_error(&error);
        for (gint w = 0; w < windows; ++w) {
            AtspiAccessible* candidate = atspi_accessible_get_child_at_index(app, w, &error);
            g_clear_error(&error);
            if (!candidate) continue;
            if (text(atspi_accessible_get_name(candidate, &error)) == title && showing(candidate)) {
                g_clear_error(&error);
                g_object_unref(app);
                return candidate;
            }
            g_clear_error(&error);
            g_object_unref(candidate);
        }
        g_object_unref(app);
    }
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!(command == "all" || (command == "window" && (argc == 3 || argc == 4)) || (command == "find" && argc == 4))) {
        std::fprintf(stderr, "usage: %s window TITLE [DEPTH] | find ROLE NAME\n", argv[0]);
        return 2;
    }
    if (atspi_init() < 0) return 2;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return 1;
    if (command == "all") {  // everything, showing or not, for debugging a test
        maxDepth = 6;
        std::function<void(AtspiAccessible*, int)> all = [&](AtspiAccessible* node, int depth) {
            if (depth >= maxDepth) return;
            GError* error = nullptr;
            const gint count = atspi_accessible_get_child_count(node, &error);
            g_clear_error(&error);
            for (gint i = 0; i < count; ++i) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
                g_clear_error(&error);
                if (!child) continue;
                const std::string role = text(atspi_accessible_get_role_name(child, &error));
                g_clear_error(&error);
                const std::string name = text(atspi_accessible_get_name(child, &error));
                g_clear_error(&error);
                std::printf("%*s%s [%s] %s\n", depth * 2, "", role.c_str(), name.c_str(), showing(child) ? "showing" : "");
                all(child, depth + 1);
                g_object_unref(child);
            }
        };
        all(desktop, 0);
        return 0;
    }
    if (command == "find") {
        AtspiRect r{};
        const bool found = find(desktop, argv[2], argv[3], 0, &r);
        g_object_unref(desktop);
        if (!found) return 1;
        std::printf("%d %d %d %d\n", r.x, r.y, r.width, r.height);
        return 0;
    }
    if (argc == 4) maxDepth = std::atoi(argv[3]);
    AtspiAccessible* found = window(desktop, argv[2]);
    g_object_unref(desktop);
    if (!found) return 1;
    AtspiRect r{};
    if (!extents(found, &r)) return 1;
    std::printf("window %d %d %d %d\n", r.x, r.y, r.width, r.height);
    dump(found, 0);
    g_object_unref(found);
    return 0;
}
