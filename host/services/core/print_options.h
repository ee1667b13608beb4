#pragma once
// Offline printing of a document to PDF: the page set-up, names, and what the hidden print view may
// load or navigate to.
#include <cstdint>
#include <string>
#include <string_view>

namespace murlex::services {

struct PrintPageSetup {
  double paper_width_mm = 210.0;  // A4
  double paper_height_mm = 297.0;
  double margin_top_in = 0.45;
  double margin_bottom_in = 0.45;
  double margin_left_in = 0.39;
  double margin_right_in = 0.39;
  bool print_backgrounds = true;
};

inline constexpr int kPrintTimeoutSeconds = 60;

// "print-" and the nanoseconds since 1970 at the start of the call.
std::string print_window_label(uint64_t unix_nanoseconds);
// "murlex-" + label + ".pdf"
std::string print_pdf_name(std::string_view label);

// file:// URL of an absolute path, every byte outside the URL's unreserved set and "/" escaped.
std::string file_url_for_path(std::string_view absolute_path);

// The print view only ever shows the document (or the blank page it starts from).
bool print_navigation_allowed(std::string_view url, std::string_view document_url);

// Content-blocker rules for the print view: every http(s) request is blocked, and file: resources
// load only from the document's own folder (and below it); data: stays allowed.
std::string print_content_rules(std::string_view document_folder_url);

}  // namespace murlex::services
