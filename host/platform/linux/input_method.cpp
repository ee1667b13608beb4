/*
 * Wraps the user's GTK input method in a WebKit input-method context whose client window is the
 * web view's toplevel rather than the view itself. WebKit drives it through the class's virtual
 * methods (keys, focus, caret area, surrounding text, preedit queries), each forwarded to the GTK
 * context. Signals from the GTK context flow back the other way, re-emitted on this object. The
 * client window is attached at creation and on every view realize, and cleared on unrealize and in
 * dispose. The last surrounding text WebKit reported is kept so it can be handed out again
 * whenever the input method asks.
 */
#include "input_method.h"

#include <cstring>
#include <string>

namespace {

struct MurlexInputMethod {
  WebKitInputMethodContext parent;
  GtkIMContext* im;
  GtkWidget* view;  // weak: the view owns this context
  // GObject instance memory is zero-filled and runs no C++ constructors, so the string lives on
  // the heap: allocated in init and deleted in finalize.
  std::string* surrounding;
  // Index into surrounding, kept no larger than its size by notify_surrounding.
  guint surrounding_cursor;
};

struct MurlexInputMethodClass {
  WebKitInputMethodContextClass parent_class;
};

GType murlex_input_method_get_type();
#define MURLEX_INPUT_METHOD(o) (G_TYPE_CHECK_INSTANCE_CAST((o), murlex_input_method_get_type(), MurlexInputMethod))

// Generates murlex_input_method_get_type and murlex_input_method_parent_class, and needs the _init
// and _class_init functions defined below.
G_DEFINE_TYPE(MurlexInputMethod, murlex_input_method, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

MurlexInputMethod* self_of(WebKitInputMethodContext* c) { return MURLEX_INPUT_METHOD(c); }

// The client window is the toplevel's: a native window from the start, so an input method that
// needs an X window of its own (XIM) leaves the view's window as it is.
void attach_client_window(MurlexInputMethod* self) {
  GdkWindow* window = nullptr;
  // Both the view and its toplevel must be realized to have a window; in every other case nullptr
  // is set, which detaches any previous client window.
  if (self->view && gtk_widget_get_realized(self->view)) {
    GtkWidget* top = gtk_widget_get_toplevel(self->view);
    // gtk_widget_get_toplevel returns the widget itself when it has no toplevel ancestor, so the
    // is_toplevel check keeps an unparented view's own window from being used.
    if (gtk_widget_is_toplevel(top) && gtk_widget_get_realized(top)) window = gtk_widget_get_window(top);
  }
  gtk_im_context_set_client_window(self->im, window);
}

// Connected after the default handler, so the view and its toplevel already have their windows
// when this runs.
void on_view_realize(GtkWidget*, gpointer data) { attach_client_window(static_cast<MurlexInputMethod*>(data)); }
// The client window is dropped as soon as the view loses its window.
void on_view_unrealize(GtkWidget*, gpointer data) {
  gtk_im_context_set_client_window(static_cast<MurlexInputMethod*>(data)->im, nullptr);
}

// ---------------------------------------------------------------- GTK input method -> WebKit
void on_preedit_start(GtkIMContext*, gpointer data) { g_signal_emit_by_name(data, "preedit-started"); }
void on_preedit_changed(GtkIMContext*, gpointer data) { g_signal_emit_by_name(data, "preedit-changed"); }
void on_preedit_end(GtkIMContext*, gpointer data) { g_signal_emit_by_name(data, "preedit-finished"); }
void on_commit(GtkIMContext*, const char* text, gpointer data) { g_signal_emit_by_name(data, "committed", text); }
// WebKit's count is unsigned, so a negative count from the input method becomes 0; TRUE tells GTK
// the request was handled.
gboolean on_delete_surrounding(GtkIMContext*, int offset, int n_chars, gpointer data) {
  g_signal_emit_by_name(data, "delete-surrounding", offset, static_cast<guint>(n_chars < 0 ? 0 : n_chars));
  return TRUE;
}
// Before any notify_surrounding this answers with an empty string and cursor 0.
gboolean on_retrieve_surrounding(GtkIMContext* im, gpointer data) {
  auto* self = static_cast<MurlexInputMethod*>(data);
  gtk_im_context_set_surrounding(im, self->surrounding->c_str(), static_cast<int>(self->surrounding->size()),
                                 static_cast<int>(self->surrounding_cursor));
  return TRUE;
}

// Every WebKit purpose without a case here, including free form itself, maps to GTK's free form.
GtkInputPurpose gtk_purpose(WebKitInputPurpose p) {
  switch (p) {
    case WEBKIT_INPUT_PURPOSE_DIGITS: return GTK_INPUT_PURPOSE_DIGITS;
    case WEBKIT_INPUT_PURPOSE_NUMBER: return GTK_INPUT_PURPOSE_NUMBER;
    case WEBKIT_INPUT_PURPOSE_PHONE: return GTK_INPUT_PURPOSE_PHONE;
    case WEBKIT_INPUT_PURPOSE_URL: return GTK_INPUT_PURPOSE_URL;
    case WEBKIT_INPUT_PURPOSE_EMAIL: return GTK_INPUT_PURPOSE_EMAIL;
    case WEBKIT_INPUT_PURPOSE_PASSWORD: return GTK_INPUT_PURPOSE_PASSWORD;
    default: return GTK_INPUT_PURPOSE_FREE_FORM;
  }
}

// Each WebKit hint bit with a GTK counterpart is carried over and the rest are dropped, e.g.
// SPELLCHECK|LOWERCASE gives GTK's SPELLCHECK|LOWERCASE.
GtkInputHints gtk_hints(guint h) {
  guint out = GTK_INPUT_HINT_NONE;
  if (h & WEBKIT_INPUT_HINT_SPELLCHECK) out |= GTK_INPUT_HINT_SPELLCHECK;
  if (h & WEBKIT_INPUT_HINT_LOWERCASE) out |= GTK_INPUT_HINT_LOWERCASE;
  if (h & WEBKIT_INPUT_HINT_UPPERCASE_CHARS) out |= GTK_INPUT_HINT_UPPERCASE_CHARS;
  if (h & WEBKIT_INPUT_HINT_UPPERCASE_WORDS) out |= GTK_INPUT_HINT_UPPERCASE_WORDS;
  if (h & WEBKIT_INPUT_HINT_UPPERCASE_SENTENCES) out |= GTK_INPUT_HINT_UPPERCASE_SENTENCES;
  if (h & WEBKIT_INPUT_HINT_INHIBIT_OSK) out |= GTK_INPUT_HINT_INHIBIT_OSK;
  return static_cast<GtkInputHints>(out);
}

// Runs on a change to either property and reads both, so the GTK context always gets the current
// pair.
void on_purpose_or_hints(GObject* object, GParamSpec*, gpointer) {
  auto* c = WEBKIT_INPUT_METHOD_CONTEXT(object);
  g_object_set(self_of(c)->im, "input-purpose", gtk_purpose(webkit_input_method_context_get_input_purpose(c)),
               "input-hints", gtk_hints(webkit_input_method_context_get_input_hints(c)), nullptr);
}

// ---------------------------------------------------------------- WebKit -> GTK input method
void set_enable_preedit(WebKitInputMethodContext* c, gboolean enabled) {
  gtk_im_context_set_use_preedit(self_of(c)->im, enabled);
}

void get_preedit(WebKitInputMethodContext* c, gchar** text, GList** underlines, guint* cursor_offset) {
  gchar* str = nullptr;
  PangoAttrList* attrs = nullptr;
  int cursor = 0;
  // Attributes are fetched only when the caller wants underlines.
  gtk_im_context_get_preedit_string(self_of(c)->im, &str, underlines ? &attrs : nullptr, &cursor);
  // Guarantees a string for strlen below and for the caller.
  if (!str) str = g_strdup("");
  if (underlines) {
    *underlines = nullptr;
    // The input method marks its segments with underlines (byte ranges); WebKit wants characters.
    if (attrs) {
      PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
      do {
        // In a do-while, continue jumps to the condition, so the iterator still advances past a
        // segment without an underline.
        if (!pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE)) continue;
        int start = 0, end = 0;
        pango_attr_iterator_range(it, &start, &end);
        const glong len = static_cast<glong>(std::strlen(str));
        // The last attribute range can end beyond the text, so its end is clamped to the byte
        // length.
        if (end > len) end = static_cast<int>(len);
        // Skips segments that are empty after clamping.
        if (start >= end) continue;
        // Byte offsets become character offsets, e.g. in "日本" (6 bytes) the byte range 3..6
        // becomes characters 1..2.
        auto* u = webkit_input_method_underline_new(static_cast<guint>(g_utf8_pointer_to_offset(str, str + start)),
                                                    static_cast<guint>(g_utf8_pointer_to_offset(str, str + end)));
        *underlines = g_list_prepend(*underlines, u);
      } while (pango_attr_iterator_next(it));
      pango_attr_iterator_destroy(it);
      *underlines = g_list_reverse(*underlines);
    }
  }
  // Released whether or not underlines were built.
  if (attrs) pango_attr_list_unref(attrs);
  if (cursor_offset) *cursor_offset = static_cast<guint>(cursor < 0 ? 0 : cursor);
  // The string passes to the caller when it asked for one; otherwise it is freed here.
  if (text) *text = str;
  else g_free(str);
}

// TRUE means the input method consumed the key.
gboolean filter_key_event(WebKitInputMethodContext* c, GdkEventKey* event) {
  return gtk_im_context_filter_keypress(self_of(c)->im, event);
}

void notify_focus_in(WebKitInputMethodContext* c) { gtk_im_context_focus_in(self_of(c)->im); }
void notify_focus_out(WebKitInputMethodContext* c) { gtk_im_context_focus_out(self_of(c)->im); }

void notify_cursor_area(WebKitInputMethodContext* c, int x, int y, int width, int height) {
  auto* self = self_of(c);
  // WebKit gives the caret in view coordinates; the client window is the toplevel's.
  int tx = x, ty = y;
  if (self->view) {
    GtkWidget* top = gtk_widget_get_toplevel(self->view);
    // When the view is its own toplevel the coordinates stay as given; otherwise a caret at (5,5)
    // in a view placed at (10,40) in its toplevel becomes (15,45).
    if (top && top != self->view) gtk_widget_translate_coordinates(self->view, top, x, y, &tx, &ty);
  }
  GdkRectangle area{tx, ty, width, height};
  gtk_im_context_set_cursor_location(self->im, &area);
}

void notify_surrounding(WebKitInputMethodContext* c, const gchar* text, guint length, guint cursor_index,
                        guint) {
  auto* self = self_of(c);
  // A length of -1 (as unsigned) means the text ends with its terminating zero.
  const std::size_t size = !text ? 0 : length == static_cast<guint>(-1) ? std::strlen(text) : length;
  self->surrounding->assign(text ? text : "", size);
  // A cursor past the end of the stored text falls back to 0.
  self->surrounding_cursor = cursor_index <= self->surrounding->size() ? cursor_index : 0;
  // The text is pushed at once as well as kept for later retrieve-surrounding requests.
  gtk_im_context_set_surrounding(self->im, self->surrounding->c_str(), static_cast<int>(self->surrounding->size()),
                                 static_cast<int>(self->surrounding_cursor));
}

void reset(WebKitInputMethodContext* c) { gtk_im_context_reset(self_of(c)->im); }

// The multicontext picks the user's input method; every GTK signal handler gets this object as
// data, which is what dispose disconnects by.
void murlex_input_method_init(MurlexInputMethod* self) {
  self->im = gtk_im_multicontext_new();
  self->view = nullptr;
  self->surrounding = new std::string();
  self->surrounding_cursor = 0;
  g_signal_connect(self->im, "preedit-start", G_CALLBACK(on_preedit_start), self);
  g_signal_connect(self->im, "preedit-changed", G_CALLBACK(on_preedit_changed), self);
  g_signal_connect(self->im, "preedit-end", G_CALLBACK(on_preedit_end), self);
  g_signal_connect(self->im, "commit", G_CALLBACK(on_commit), self);
  g_signal_connect(self->im, "delete-surrounding", G_CALLBACK(on_delete_surrounding), self);
  g_signal_connect(self->im, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), self);
  // No data is passed: the handler recovers the context from the emitting object.
  g_signal_connect(self, "notify::input-purpose", G_CALLBACK(on_purpose_or_hints), nullptr);
  g_signal_connect(self, "notify::input-hints", G_CALLBACK(on_purpose_or_hints), nullptr);
}

// Dispose can run more than once, so each released member is nulled and guarded.
void murlex_input_method_dispose(GObject* object) {
  auto* self = MURLEX_INPUT_METHOD(object);
  if (self->view) {
    g_signal_handlers_disconnect_by_data(self->view, self);
    // Unregisters the weak pointer so the view no longer writes into this field.
    g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
    self->view = nullptr;
  }
  if (self->im) {
    g_signal_handlers_disconnect_by_data(self->im, self);
    // Detaches the client window before the GTK context is released.
    gtk_im_context_set_client_window(self->im, nullptr);
    g_clear_object(&self->im);
  }
  G_OBJECT_CLASS(murlex_input_method_parent_class)->dispose(object);
}

void murlex_input_method_finalize(GObject* object) {
  delete MURLEX_INPUT_METHOD(object)->surrounding;
  G_OBJECT_CLASS(murlex_input_method_parent_class)->finalize(object);
}

void murlex_input_method_class_init(MurlexInputMethodClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = murlex_input_method_dispose;
  G_OBJECT_CLASS(klass)->finalize = murlex_input_method_finalize;
  auto* c = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  c->set_enable_preedit = set_enable_preedit;
  c->get_preedit = get_preedit;
  c->filter_key_event = filter_key_event;
  c->notify_focus_in = notify_focus_in;
  c->notify_focus_out = notify_focus_out;
  c->notify_cursor_area = notify_cursor_area;
  c->notify_surrounding = notify_surrounding;
  c->reset = reset;
}

}  // namespace

namespace murlex::platform::gtk {

// view must not be null. The weak pointer clears self->view if the view is destroyed first, and
// the immediate attach covers a view that is already realized.
WebKitInputMethodContext* toplevel_input_method_new(GtkWidget* view) {
  auto* self = MURLEX_INPUT_METHOD(g_object_new(murlex_input_method_get_type(), nullptr));
  self->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
  g_signal_connect_after(view, "realize", G_CALLBACK(on_view_realize), self);
  g_signal_connect(view, "unrealize", G_CALLBACK(on_view_unrealize), self);
  attach_client_window(self);
  return WEBKIT_INPUT_METHOD_CONTEXT(self);
}

}  // namespace murlex::platform::gtk
