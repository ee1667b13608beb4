// Print a local document to PDF in a hidden, offline webview: scripts off, every http(s) request
// blocked by a content filter (and sent to a dead proxy should one slip through), file: resources
// only from the document's own folder, navigation limited to the document, no new windows. The
// view is reused by the next print for a short while (see PrintView).
#include <glib/gi18n.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base64_text.h"
#include "print_options.h"
#include "services_impl.h"
#include "shell_rules.h"

namespace murlex::services {
namespace {

using PrintResult = std::optional<std::string>;  // nullopt: the PDF is complete; else an error text

struct PrintView;

struct PrintJob {
  std::shared_ptr<OneShot<PrintResult>> result = std::make_shared<OneShot<PrintResult>>();
  std::string document_url;
  std::string folder_url;
  std::string pdf_path;
  std::string work_dir;
  std::shared_ptr<PrintView> view;
  bool on_kept_view = false;  // given a view kept from an earlier print
  bool load_failed = false;
  bool printing = false;
  bool closed = false;
};

// The hidden web view with its private context and offscreen window. Making one starts new web
// processes, which is most of a short print's time, so after a print that went well the view is
// kept for the next one for a short while and given the next document. A view whose print failed
// or timed out is thrown away.
struct PrintView {
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<PrintJob> job;  // the document it prints now; none while kept
  guint expiry = 0;
  bool broken = false;  // its web process ended

  ~PrintView() {
    if (expiry) g_source_remove(expiry);
    if (window) gtk_widget_destroy(window);  // also ends a print still running
    if (content) g_object_unref(content);
    if (context) g_object_unref(context);
  }
};

constexpr guint kKeepPrintViewSeconds = 30;

// Main thread only: the view kept between calls.
std::shared_ptr<PrintView>& kept_print_view() {
  static std::shared_ptr<PrintView> kept;
  return kept;
}

std::string print_to_file_printer() {
  // GTK's file printer carries a translated name.
  return g_dgettext("gtk30", "Print to File");
}

void start_printing(const std::shared_ptr<PrintJob>& job) {
  job->printing = true;
  PrintPageSetup setup;
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, print_to_file_printer().c_str());
  gchar* output_uri = g_filename_to_uri(job->pdf_path.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, output_uri);
  g_free(output_uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GtkPaperSize* paper = gtk_paper_size_new_custom("murlex-a4", "A4", setup.paper_width_mm, setup.paper_height_mm,
                                                  GTK_UNIT_MM);
  gtk_print_settings_set_paper_size(settings, paper);
  GtkPageSetup* page = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(page, paper);
  gtk_page_setup_set_orientation(page, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(page, setup.margin_top_in, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(page, setup.margin_bottom_in, GTK_UNIT_INCH);
  gtk_page_setup_set_left_margin(page, setup.margin_left_in, GTK_UNIT_INCH);
  gtk_page_setup_set_right_margin(page, setup.margin_right_in, GTK_UNIT_INCH);
  gtk_paper_size_free(paper);

  WebKitPrintOperation* op = webkit_print_operation_new(job->view->view);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, page);
  g_object_unref(settings);
  g_object_unref(page);
  auto* holder = new std::shared_ptr<PrintJob>(job);
  g_signal_connect_data(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                          auto& j = *static_cast<std::shared_ptr<PrintJob>*>(data);
                          j->result->send(std::string(error && error->message ? error->message : "PDF export failed"));
                        }),
                        holder, nullptr, GConnectFlags(0));
  g_signal_connect_data(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer data) {
                          auto& j = *static_cast<std::shared_ptr<PrintJob>*>(data);
                          j->result->send(std::nullopt);
                          g_object_unref(o);
                        }),
                        holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<PrintJob>*>(data); },
                        GConnectFlags(0));
  webkit_print_operation_print(op);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* pv = static_cast<PrintView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A kept view without a document goes nowhere.
    if (!uri || !pv->job || !print_navigation_allowed(uri, pv->job->document_url)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void prepare_print_view(const std::shared_ptr<PrintJob>& job);

gboolean restart_in_new_view(gpointer data) {
  std::unique_ptr<std::shared_ptr<PrintJob>> holder(static_cast<std::shared_ptr<PrintJob>*>(data));
  std::shared_ptr<PrintJob> job = *holder;
  if (job->closed) return G_SOURCE_REMOVE;
  std::shared_ptr<PrintView> old = std::move(job->view);
  if (old) old->job.reset();
  old.reset();
  prepare_print_view(job);
  return G_SOURCE_REMOVE;
}

std::shared_ptr<PrintView> new_print_view() {
  auto pv = std::make_shared<PrintView>();
  pv->context = webkit_web_context_new_ephemeral();
  // Second line of defence behind the filter: any http(s) request that got past it would go to a
  // proxy on the discard port, never to the network.
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(pv->context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  pv->content = webkit_user_content_manager_new();

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-javascript", FALSE, "enable-javascript-markup", FALSE, "print-backgrounds", TRUE,
               "enable-html5-local-storage", FALSE, "enable-html5-database", FALSE, "enable-page-cache", FALSE,
               "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
               "allow-universal-access-from-file-urls", FALSE, "enable-media", FALSE,
               "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  pv->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pv->context, "settings", settings,
                                          "user-content-manager", pv->content, nullptr));
  g_object_unref(settings);
  // The view lives no longer than its PrintView, so the handlers hold a plain pointer.
  g_signal_connect(pv->view, "decide-policy", G_CALLBACK(on_decide_policy), pv.get());
  g_signal_connect(pv->view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }), nullptr);
  g_signal_connect(pv->view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) -> gboolean {
                     auto& j = static_cast<PrintView*>(data)->job;
                     if (j && uri && j->document_url == uri) {
                       j->load_failed = true;
                       j->result->send(std::string("Unable to load print document"));
                     }
                     return FALSE;
                   }),
                   pv.get());
  g_signal_connect(pv->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     auto* pv = static_cast<PrintView*>(data);
                     pv->broken = true;
                     if (!pv->job) return;
                     std::shared_ptr<PrintJob> j = pv->job;
                     if (j->on_kept_view && !j->printing && !j->load_failed) {
                       // The kept view's process had ended before this document reached it:
                       // start again in a new view (once), outside this view's own signal.
                       j->on_kept_view = false;
                       g_idle_add(restart_in_new_view, new std::shared_ptr<PrintJob>(j));
                       return;
                     }
                     j->result->send(std::string("PDF export failed"));
                   }),
                   pv.get());
  g_signal_connect(pv->view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     std::shared_ptr<PrintJob> j = static_cast<PrintView*>(data)->job;
                     if (event != WEBKIT_LOAD_FINISHED || !j || j->closed || j->printing || j->load_failed) return;
                     const char* uri = webkit_web_view_get_uri(view);
                     if (!uri || j->document_url != uri) return;  // the blank page it started from
                     start_printing(j);
                   }),
                   pv.get());
  pv->window = gtk_offscreen_window_new();
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(pv->window), TRUE);
  gtk_container_add(GTK_CONTAINER(pv->window), GTK_WIDGET(pv->view));
  gtk_widget_show_all(pv->window);  // an offscreen window is never on screen
  return pv;
}

void prepare_print_view(const std::shared_ptr<PrintJob>& job) {
  std::shared_ptr<PrintView> pv = std::move(kept_print_view());
  if (pv && pv->expiry) {
    g_source_remove(pv->expiry);
    pv->expiry = 0;
  }
  if (pv && pv->broken) pv.reset();
  job->on_kept_view = pv != nullptr;
  if (!pv) pv = new_print_view();
  pv->job = job;
  job->view = pv;

  // Each document gets a filter for its own folder, put in place of the one before.
  const std::string rules = print_content_rules(job->folder_url);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  const std::string store_dir = job->work_dir + "/filters";
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir.c_str());
  auto* holder = new std::shared_ptr<PrintJob>(job);
  webkit_user_content_filter_store_save(
      store, "offline-print", source, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<PrintJob>> j(static_cast<std::shared_ptr<PrintJob>*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), res, &error);
        g_object_unref(object);
        if (!filter) {
          (*j)->result->send(std::string(error ? error->message : "PDF export failed"));
          g_clear_error(&error);
          return;
        }
        if ((*j)->closed || !(*j)->view) {
          webkit_user_content_filter_unref(filter);
          return;
        }
        PrintView& pv = *(*j)->view;
        webkit_user_content_manager_remove_all_filters(pv.content);
        webkit_user_content_manager_add_filter(pv.content, filter);
        webkit_user_content_filter_unref(filter);
        webkit_web_view_load_uri(pv.view, (*j)->document_url.c_str());
      },
      holder);
  g_bytes_unref(source);
}

// Keeps the view for the next print when this one went well and no other view is kept; else
// throws it away.
void close_print_view(const std::shared_ptr<PrintJob>& job, bool printed) {
  job->closed = true;
  std::shared_ptr<PrintView> pv = std::move(job->view);
  if (!pv) return;
  pv->job.reset();
  std::shared_ptr<PrintView>& kept = kept_print_view();
  if (!printed || pv->broken || kept) return;  // pv goes here
  pv->expiry = g_timeout_add_seconds(kKeepPrintViewSeconds, +[](gpointer) -> gboolean {
    std::shared_ptr<PrintView> old = std::move(kept_print_view());
    if (old) old->expiry = 0;  // this source ends as it returns
    return G_SOURCE_REMOVE;
  }, nullptr);
  kept = std::move(pv);
}

}  // namespace

ServiceOutcome DesktopServices::print_pdf(const json& args) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string())
    return ServiceOutcome::failure("Missing print file");
  const std::string path = args["path"].get<std::string>();
  if (contains_nul(path)) return ServiceOutcome::failure("Invalid print path");
  std::string cwd;
  if (!is_absolute_path(path)) {
    char* dir = ::getcwd(nullptr, 0);
    if (!dir) return ServiceOutcome::failure(g_strerror(errno));
    cwd = dir;
    free(dir);
  }
  const std::string absolute = make_absolute(path, cwd);
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ServiceOutcome::failure("Missing print document");

  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return ServiceOutcome::failure("System clock is before 1970");
  const std::string label =
      print_window_label(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()));

  // A private folder (mode 0700) rather than a guessable name in the shared temporary folder.
  GError* error = nullptr;
  gchar* work = g_dir_make_tmp("murlex-print-XXXXXX", &error);
  if (!work) {
    std::string text = error ? error->message : "Cannot create a temporary folder";
    g_clear_error(&error);
    return ServiceOutcome::failure(text);
  }
  auto job = std::make_shared<PrintJob>();
  job->work_dir = work;
  g_free(work);
  job->pdf_path = job->work_dir + "/" + print_pdf_name(label);
  job->document_url = file_url_for_path(absolute);
  std::string folder = absolute.substr(0, absolute.rfind('/'));
  job->folder_url = file_url_for_path(folder) + "/";

  post_to_main([job] { prepare_print_view(job); });
  std::optional<PrintResult> outcome = job->result->wait_for(std::chrono::seconds(kPrintTimeoutSeconds));
  const bool printed = outcome && !*outcome;
  run_on_main<bool>([job, printed] {
    close_print_view(job, printed);
    return true;
  });

  ServiceOutcome answer;
  if (!outcome) {
    answer = ServiceOutcome::failure("Timed out preparing PDF");
  } else if (*outcome) {
    answer = ServiceOutcome::failure(**outcome);
  } else {
    std::ifstream in(job->pdf_path, std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf())) {
      answer = ServiceOutcome::failure(g_strerror(errno ? errno : EIO));
    } else {
      answer = ServiceOutcome::success(base64_encode(bytes.str()));
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(job->work_dir, ignored);
  return answer;
}

}  // namespace murlex::services
