/* Looks at or closes the top-level window with a given title, as a window manager would.
 *   sorabel-x11-window close TITLE   send WM_DELETE_WINDOW (what the close button does)
 *   sorabel-x11-window hints TITLE   print "min WxH icon WxH" from WM_NORMAL_HINTS and
 *                                    _NET_WM_ICON (0x0 when absent)
 *   sorabel-x11-window key TITLE KEY  press and release KEY (an X keysym name such as
 *                                    Return) in the window, as the user's keyboard would
 *                                    (XTest), after giving it the input focus
 * Exit status 0 on success, 1 when no such window exists, 2 on bad usage or no display. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <string.h>

static Window findByTitle(Display* display, Window parent, const char* title) {
  Window root, parentOut, *children = NULL, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = NULL;
    if (XFetchName(display, children[i], &name) && name) {
      if (strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
    if (!found) found = findByTitle(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

static void sendClose(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

static void printHints(Display* display, Window window) {
  XSizeHints hints;
  long supplied = 0;
  int minWidth = 0, minHeight = 0;
  if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize)) {
    minWidth = hints.min_width;
    minHeight = hints.min_height;
  }
  /* _NET_WM_ICON: width, height, then pixels, possibly several sizes; the first is enough. */
  long iconWidth = 0, iconHeight = 0;
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2,
                         False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      data && items == 2) {
    iconWidth = ((long*)data)[0];
    iconHeight = ((long*)data)[1];
  }
  if (data) XFree(data);
  printf("min %dx%d icon %ldx%ld\n", minWidth, minHeight, iconWidth, iconHeight);
}

/* No window manager runs under Xvfb: the focus is set by hand, and the pointer is moved into
   the window so that nothing else can take it. */
static int pressKey(Display* display, Window window, const char* name) {
  KeySym sym = XStringToKeysym(name);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (!code) return 0;
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                        attributes.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  return 1;
}

int main(int argc, char** argv) {
  const int isKey = argc == 4 && strcmp(argv[1], "key") == 0;
  if (!isKey && (argc != 3 || (strcmp(argv[1], "close") != 0 && strcmp(argv[1], "hints") != 0))) {
    fprintf(stderr, "usage: %s close|hints TITLE | key TITLE KEY\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "sorabel-x11-window: cannot open display\n");
    return 2;
  }
  Window window = findByTitle(display, DefaultRootWindow(display), argv[2]);
  if (window) {
    if (isKey) {
      if (!pressKey(display, window, argv[3])) {
        fprintf(stderr, "sorabel-x11-window: no key %s\n", argv[3]);
        XCloseDisplay(display);
        return 2;
      }
    } else if (strcmp(argv[1], "close") == 0) {
      sendClose(display, window);
    } else {
      printHints(display, window);
    }
  }
  XCloseDisplay(display);
  return window ? 0 : 1;
}
