// A small X client for the tests: it opens a window and then follows commands from standard
// input, one per line, answering "ok" once the server has taken each:
//   title TEXT   sets WM_NAME and _NET_WM_NAME
//   close        destroys the window
//   wmcheck      answers "yes" when a window manager has set _NET_SUPPORTING_WM_CHECK
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <xcb/xcb.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// A round trip, so that every request before it has been handled.
void Sync(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 2;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
  const xcb_atom_t wmCheck = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
  xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 100, 1,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(connection, window);
  Sync(connection);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("title ", 0) == 0) {
      const std::string title = line.substr(6);
      const auto length = static_cast<uint32_t>(title.size());
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, title.data());
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmName, utf8, 8, length, title.data());
    } else if (line == "close") {
      xcb_destroy_window(connection, window);
    } else if (line == "wmcheck") {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, screen->root, wmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
      const bool present = reply != nullptr && reply->type != XCB_NONE;
      std::free(reply);
      std::cout << (present ? "yes" : "no") << std::endl;
      continue;
    }
    Sync(connection);
    std::cout << "ok" << std::endl;
  }
  xcb_disconnect(connection);
  return 0;
}
