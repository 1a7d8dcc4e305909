// A second X client for the host's tests:
//   tessaro-x11-probe grab      holds Super+backslash (as another application would), then waits
//   tessaro-x11-probe window    maps a window with a class, its pid and an icon, then waits
// Prints "ready" once done; runs until stopped.
#include <X11/keysym.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Without a mode it exits with 2; any mode other than "grab" takes the window branch.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns a connection object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "tessaro-x11-probe: no X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (std::strcmp(argv[1], "grab") == 0) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_backslash);
        // A keysym can sit on several keycodes; the list ends with XCB_NO_SYMBOL and may be null.
        // A grab matches the exact modifier state, so each keycode is grabbed four times: Mod4
        // alone, with Lock, with Mod2, and with both. Otherwise the lock keys would let the
        // shortcut slip past.
        for (xcb_keycode_t* k = codes; k && *k != XCB_NO_SYMBOL; ++k)
            for (uint16_t extra : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2),
                                   int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
                xcb_grab_key(c, 1, screen->root, XCB_MOD_MASK_4 | extra, *k, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC);
        std::free(codes);
    } else {
        xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // WM_CLASS is two null-terminated strings, instance then class. sizeof counts both
        // terminators: 5 + 1 + 12 + 1 = 19 bytes.
        const char wmClass[] = "probe\0TessaroProbe";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        xcb_ewmh_connection_t ewmh;
        // Must finish before the pid and icon are set, since both use atoms it fills in.
        xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr);
        xcb_ewmh_set_wm_pid(&ewmh, w, static_cast<uint32_t>(getpid()));
        // Width, height, then one ARGB value per pixel: 2 + 256 = 258 entries.
        std::vector<uint32_t> icon(2 + 16 * 16, 0xff2f6febu);
        icon[0] = 16;
        icon[1] = 16;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, ewmh._NET_WM_ICON, XCB_ATOM_CARDINAL, 32,
                            static_cast<uint32_t>(icon.size()), icon.data());
        xcb_map_window(c, w);
    }
    xcb_flush(c);
    // The server handles one client's requests in order, so this reply proves the earlier ones
    // were processed before "ready" is printed.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);
    // Keeps the connection, and so the grab or window, alive; ends when the connection breaks.
    while (xcb_generic_event_t* e = xcb_wait_for_event(c))
        std::free(e);
    return 0;
}
