// Window titles from an X display through libxcb. The application windows are those of the
// root's _NET_CLIENT_LIST when a window manager publishes it; otherwise the windows that carry
// WM_STATE at or below the root's children; and without a window manager the root's mapped
// children. A title is _NET_WM_NAME (UTF-8), or else WM_NAME.
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "Os2Types.h"
#include "SwitchListSources.h"

namespace {

// The connection to the display, its root window and the atoms asked of it; all of it goes
// with the connection.
struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t netClientList = XCB_NONE;
  xcb_atom_t wmState = XCB_NONE;
  xcb_atom_t netWmName = XCB_NONE;
  xcb_atom_t utf8String = XCB_NONE;
};
Display display;

xcb_atom_t InternAtom(const char* name) {
  xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(display.connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(display.connection, cookie, nullptr);
  if (reply == nullptr) return XCB_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The value of a property as bytes; false when the window or the property does not exist.
bool PropertyBytes(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::string* value) {
  xcb_get_property_cookie_t cookie =
      xcb_get_property(display.connection, 0, window, property, type, 0, 4096);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(display.connection, cookie, nullptr);
  if (reply == nullptr) return false;
  // A property of another type than the one asked for comes back without its value.
  const bool present = reply->type != XCB_NONE && (type == XCB_GET_PROPERTY_TYPE_ANY || reply->type == type);
  if (present) {
    const int length = xcb_get_property_value_length(reply);
    value->assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  static_cast<std::size_t>(length > 0 ? length : 0));
  }
  std::free(reply);
  return present;
}

bool HasWmState(xcb_window_t window) {
  std::string ignored;
  return PropertyBytes(window, display.wmState, XCB_GET_PROPERTY_TYPE_ANY, &ignored);
}

std::vector<xcb_window_t> ChildrenOf(xcb_window_t window) {
  std::vector<xcb_window_t> children;
  xcb_query_tree_reply_t* reply =
      xcb_query_tree_reply(display.connection, xcb_query_tree(display.connection, window), nullptr);
  if (reply == nullptr) return children;
  const xcb_window_t* first = xcb_query_tree_children(reply);
  children.assign(first, first + xcb_query_tree_children_length(reply));
  std::free(reply);
  return children;
}

// The first window at or below `window`, depth first, that carries WM_STATE, or 0.
xcb_window_t ClientAtOrBelow(xcb_window_t window, int depthLeft) {
  if (HasWmState(window)) return window;
  if (depthLeft == 0) return 0;
  for (xcb_window_t child : ChildrenOf(window)) {
    if (xcb_window_t client = ClientAtOrBelow(child, depthLeft - 1)) return client;
  }
  return 0;
}

bool IsMapped(xcb_window_t window) {
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
      display.connection, xcb_get_window_attributes(display.connection, window), nullptr);
  if (reply == nullptr) return false;
  const bool mapped = reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return mapped;
}

std::vector<xcb_window_t> ApplicationWindows() {
  std::string list;
  if (PropertyBytes(display.root, display.netClientList, XCB_ATOM_WINDOW, &list)) {
    std::vector<xcb_window_t> windows(list.size() / sizeof(xcb_window_t));
    std::memcpy(windows.data(), list.data(), windows.size() * sizeof(xcb_window_t));
    return windows;
  }
  const std::vector<xcb_window_t> children = ChildrenOf(display.root);
  std::vector<xcb_window_t> clients;
  for (xcb_window_t child : children) {
    if (xcb_window_t client = ClientAtOrBelow(child, 3)) clients.push_back(client);
  }
  if (!clients.empty()) return clients;
  for (xcb_window_t child : children) {
    if (IsMapped(child)) clients.push_back(child);
  }
  return clients;
}

bool Connect() {
  if (std::getenv("DISPLAY") == nullptr) return false;
  int screenNumber = 0;
  display.connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(display.connection)) {
    xcb_disconnect(display.connection);
    display.connection = nullptr;
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  display.root = screens.data->root;
  display.netClientList = InternAtom("_NET_CLIENT_LIST");
  display.wmState = InternAtom("WM_STATE");
  display.netWmName = InternAtom("_NET_WM_NAME");
  display.utf8String = InternAtom("UTF8_STRING");
  return true;
}

}  // namespace

void OpenDisplay() {
  if (display.connection == nullptr) Connect();
}

void CloseDisplay() {
  if (display.connection != nullptr) xcb_disconnect(display.connection);
  display = Display{};
}

bool DisplayAvailable() {
  if (display.connection != nullptr && xcb_connection_has_error(display.connection)) CloseDisplay();
  return display.connection != nullptr || Connect();
}

bool ReadDisplayTitles(std::vector<std::string>* titles) {
  if (display.connection != nullptr && xcb_connection_has_error(display.connection)) CloseDisplay();
  // A display that went away is tried again at the next query.
  if (display.connection == nullptr && !Connect()) return false;
  for (xcb_window_t window : ApplicationWindows()) {
    std::string title;
    if (!PropertyBytes(window, display.netWmName, display.utf8String, &title) &&
        !PropertyBytes(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, &title)) {
      title.clear();
    }
    const std::size_t nul = title.find('\0');
    if (nul != std::string::npos) title.resize(nul);
    titles->push_back(CutUtf8(std::move(title), SWTITLE_BYTES));
  }
  if (xcb_connection_has_error(display.connection)) {
    CloseDisplay();
    titles->clear();
    return false;
  }
  return true;
}
