/* Looks at or closes the top-level window with a given title, as a window manager would.
 *   sorabel-x11-window [--dialog] close TITLE   send WM_DELETE_WINDOW (what the close button
 *                                               does)
 *   sorabel-x11-window [--dialog] hints TITLE   print "min WxH icon WxH" from WM_NORMAL_HINTS
 *                                               and _NET_WM_ICON (0x0 when absent)
 *   sorabel-x11-window [--dialog] key TITLE KEY  press and release KEY (an X keysym name such
 *                                               as Return) in the window, as the user's
 *                                               keyboard would (XTest), after giving it the
 *                                               input focus
 *   sorabel-x11-window [--dialog] type TITLE TEXT  type TEXT (printable ASCII) the same way
 *   sorabel-x11-window [--dialog] find TITLE    print the window's id (0x…), for import -window
 *   sorabel-x11-window [--dialog] click TITLE X Y  press and release the left button at X,Y of
 *                                               the window (XTest), as the user's mouse would
 *   sorabel-x11-window [--dialog] unmap|map TITLE  take the window off the screen or put it
 *                                               back, as a window manager does when the user
 *                                               iconifies it
 *   sorabel-x11-window focus TITLE   another program's window: map a window named TITLE, give
 *                                    it the input focus, print "ready" and stay until killed
 *   sorabel-x11-window grab KEY      another program holding Ctrl+Alt+KEY for the whole
 *                                    desktop (a key grab on the root window): print "grabbed"
 *                                    (or "refused") and stay until killed
 * With --dialog only a window that is transient for another (a dialog) counts, so a dialog and
 * its main window may share a title.
 * Exit status 0 on success, 1 when no such window exists, 2 on bad usage or no display. */
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int isDialog(Display* display, Window window) {
  Window owner = 0;
  return XGetTransientForHint(display, window, &owner) && owner != 0;
}

static Window findByTitle(Display* display, Window parent, const char* title, int dialogOnly) {
  Window root, parentOut, *children = NULL, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = NULL;
    if (XFetchName(display, children[i], &name) && name) {
      if (strcmp(name, title) == 0 && (!dialogOnly || isDialog(display, children[i])))
        found = children[i];
      XFree(name);
    }
    if (!found) found = findByTitle(display, children[i], title, dialogOnly);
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
static void focusWindow(Display* display, Window window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                        attributes.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

/* Presses and releases the key of `sym`, with Shift when the keysym is on the key's shifted
   level. 0 when no key of the keyboard map gives it. */
static int tapKeysym(Display* display, KeySym sym) {
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (!code) return 0;
  const int shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
  KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
  return 1;
}

static int pressKey(Display* display, Window window, const char* name) {
  focusWindow(display, window);
  return tapKeysym(display, XStringToKeysym(name));
}

/* Printable ASCII characters are their own Latin-1 keysyms. */
static int typeText(Display* display, Window window, const char* text) {
  focusWindow(display, window);
  for (const char* c = text; *c; ++c) {
    if (*c < 0x20 || *c > 0x7e || !tapKeysym(display, (KeySym)(unsigned char)*c)) return 0;
  }
  return 1;
}

static void click(Display* display, Window window, int x, int y) {
  int rootX = 0, rootY = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XSync(display, False);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

/* GDK takes an unmap it did not ask for as the window being iconified, which is what a window
   manager does to an iconified window. */
static void setMapped(Display* display, Window window, int mapped) {
  if (mapped)
    XMapWindow(display, window);
  else
    XUnmapWindow(display, window);
  XSync(display, False);
}

/* Keeps the connection (and with it the window or the grab) until the process is killed. */
static int stay(Display* display, const char* line) {
  printf("%s\n", line);
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
  return 0;
}

static int showFocusedWindow(Display* display, const char* title) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 200, 0, 0, 0);
  XStoreName(display, window, title);
  XSelectInput(display, window, StructureNotifyMask | KeyPressMask);
  XMapRaised(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  return stay(display, "ready");
}

static int refused = 0;
static int onError(Display* display, XErrorEvent* error) {
  (void)display;
  if (error->error_code == BadAccess) refused = 1;
  return 0;
}

static int grabKey(Display* display, const char* key) {
  KeySym sym = XStringToKeysym(key);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (!code) return 2;
  XSetErrorHandler(onError);
  XGrabKey(display, code, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  return stay(display, refused ? "refused" : "grabbed");
}

int main(int argc, char** argv) {
  if (argc == 3 && (strcmp(argv[1], "focus") == 0 || strcmp(argv[1], "grab") == 0)) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
      fprintf(stderr, "sorabel-x11-window: cannot open display\n");
      return 2;
    }
    return strcmp(argv[1], "focus") == 0 ? showFocusedWindow(display, argv[2])
                                         : grabKey(display, argv[2]);
  }
  int first = 1;
  const int dialogOnly = argc > 1 && strcmp(argv[1], "--dialog") == 0;
  if (dialogOnly) first = 2;
  const int args = argc - first;
  const char* command = args > 0 ? argv[first] : "";
  const int withText = strcmp(command, "key") == 0 || strcmp(command, "type") == 0;
  const int plain = strcmp(command, "close") == 0 || strcmp(command, "hints") == 0 ||
                    strcmp(command, "find") == 0 || strcmp(command, "map") == 0 ||
                    strcmp(command, "unmap") == 0;
  const int isClick = strcmp(command, "click") == 0;
  if (!((withText && args == 3) || (plain && args == 2) || (isClick && args == 4))) {
    fprintf(stderr,
            "usage: %s [--dialog] close|hints|find|map|unmap TITLE | key TITLE KEY | type TITLE TEXT"
            " | click TITLE X Y | focus TITLE | grab KEY\n",
            argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "sorabel-x11-window: cannot open display\n");
    return 2;
  }
  Window window = findByTitle(display, DefaultRootWindow(display), argv[first + 1], dialogOnly);
  int status = window ? 0 : 1;
  if (window) {
    if (strcmp(command, "key") == 0 && !pressKey(display, window, argv[first + 2])) {
      fprintf(stderr, "sorabel-x11-window: no key %s\n", argv[first + 2]);
      status = 2;
    } else if (strcmp(command, "type") == 0 && !typeText(display, window, argv[first + 2])) {
      fprintf(stderr, "sorabel-x11-window: cannot type %s\n", argv[first + 2]);
      status = 2;
    } else if (strcmp(command, "close") == 0) {
      sendClose(display, window);
    } else if (strcmp(command, "hints") == 0) {
      printHints(display, window);
    } else if (strcmp(command, "find") == 0) {
      printf("0x%lx\n", (unsigned long)window);
    } else if (isClick) {
      click(display, window, atoi(argv[first + 2]), atoi(argv[first + 3]));
    } else if (strcmp(command, "map") == 0 || strcmp(command, "unmap") == 0) {
      setMapped(display, window, strcmp(command, "map") == 0);
    }
  }
  XCloseDisplay(display);
  return status;
}
