// The input method of a web view, anchored at its toplevel window.
#pragma once

#include <webkit2/webkit2.h>

namespace murlex::platform::gtk {

// An input-method context for `view` that runs the user's GTK input method (GTK_IM_MODULE, else the
// locale's default) with the view's toplevel window as its client window. WebKit's own context
// hands the IM the view's window; an X input method (XIM, the default under Chinese, Japanese,
// Korean and Thai locales) turns that window into a native X window, and from then on the web
// view's frames no longer reach the screen. The toplevel is a native window already.
// The caller owns the returned reference.
WebKitInputMethodContext* toplevel_input_method_new(GtkWidget* view);

}  // namespace murlex::platform::gtk
