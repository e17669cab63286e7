/*
 * Lets a command run on a worker thread while the window stays with the UI thread. The worker
 * reads the controls from a snapshot, sends text changes through a queue that the UI thread
 * drains, and has its message boxes collected instead of shown. From the collected boxes one
 * outcome is made: finished, cancelled or failed, with notes or a single error. The queue and the
 * box list each have their own mutex.
 */
#include "ui/command_runner.h"

#include "app/commands.h"

#include <chrono>
#include <cctype>
#include <exception>
#include <utility>


// The lock is released before waking anyone, so a woken thread or `notify` can use the queue at
// once.
void ui_queue::post(std::function<void()> message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
  }
  posted_.notify_all();
  if (notify) notify();
}

// Runs messages in the order posted, including those posted meanwhile, and returns how many ran.
int ui_queue::drain() {
  int ran = 0;
  for (;;) {
    std::function<void()> message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (messages_.empty()) return ran;
      message = std::move(messages_.front());
      messages_.pop_front();
    }
    // Run outside the lock: a box runs an event loop, and the worker may
    // post meanwhile.
    message();
    ++ran;
  }
}

// Returns 0 after the timeout. The wait's lock ends before drain takes it again.
int ui_queue::wait_and_drain(double seconds) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait_for(lock, std::chrono::duration<double>(seconds),
                     [this] { return !messages_.empty(); });
  }
  return drain();
}

// A control missing from the snapshot counts as unchecked.
int worker_window::checked(control c) {
  auto it = snapshot_.checked.find(c);
  return it == snapshot_.checked.end() ? 0 : it->second;
}

std::string worker_window::text(control c) {
  auto it = snapshot_.texts.find(c);
  return it == snapshot_.texts.end() ? std::string() : it->second;
}

void worker_window::set_text(control c, const std::string& text) {
  // The lambda captures the target, not `this`, so it does not depend on this object when it runs
  // later.
  window_interface& target = target_;
  queue_.post([&target, c, text] { target.set_text(c, text); });
}

void worker_window::message_box(const std::string& text, const std::string& title,
                                box_icon icon) {
  std::lock_guard<std::mutex> lock(boxes_mutex_);
  boxes_.push_back({text, title, icon});
}

std::vector<run_box> worker_window::take_boxes() {
  std::lock_guard<std::mutex> lock(boxes_mutex_);
  std::vector<run_box> taken = std::move(boxes_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  boxes_.clear();
  return taken;
}

void run_reporting_errors(const std::function<void()>& command) {
  // What the command wrote so far stays in output.txt.
  run_guarded(command, "Orvane", box_icon::error);
}

namespace {

// `word` must be lower case. It also matches inside longer words.
bool contains_word(std::string text, const char* word) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find(word) != std::string::npos;
}

}  // namespace

// "*** ERROR: Could not read file: " becomes "Could not read file". A bare "ERROR: " keeps its
// word and gives "ERROR".
std::string plain_title(const std::string& title) {
  std::size_t from = title.find_first_not_of("* ");
  if (from == std::string::npos) return std::string();
  std::string plain = title.substr(from);
  // "ERROR: Could not read file": the rest says it.
  for (const char* prefix : {"ERROR: ", "Error: "}) {
    const std::string p = prefix;
    if (plain.compare(0, p.size(), p) == 0 && plain.size() > p.size()) plain.erase(0, p.size());
  }
  const std::size_t to = plain.find_last_not_of(": ");
  return to == std::string::npos ? std::string() : plain.substr(0, to + 1);
}

// Error and warning icons decide alone; otherwise the title does.
bool is_error_box(const run_box& box) {
  if (box.icon == box_icon::error) return true;
  if (box.icon == box_icon::warning) return false;
  return contains_word(box.title, "error") || contains_word(box.title, "failed") ||
         contains_word(box.title, "could not");
}

run_outcome command_outcome(const std::vector<run_box>& boxes, bool cancelled,
                            const std::vector<std::string>& files) {
  run_outcome out;
  const run_box* error = nullptr;
  for (const run_box& box : boxes) {
    if (is_error_box(box)) {
      // The last error box wins, and a failure outranks `cancelled`.
      error = &box;
      continue;
    }
    // A run's own "Finished" (or a cancelled run's "Cancelled") tells
    // nothing the status line does not; what follows it does.
    if (box.text == "Finished" || (cancelled && box.text == "Cancelled")) continue;
    out.notes.push_back(box.title == "Orvane" || box.title.empty()
                            ? box.text
                            : plain_title(box.title) + ": " + box.text);
  }
  if (error == nullptr) {
    out.kind = cancelled ? run_outcome::cancelled : run_outcome::finished;
    return out;
  }
  out.kind = run_outcome::failed;
  std::string title = plain_title(error->title);
  std::string text = error->text;
  // Some boxes carry their message in the title and only "Error" as text.
  if (text.empty() || text == "Error") {
    text = title;
    title = "Error";
  }
  if (title.empty()) title = "Error";
  std::vector<std::string> named;
  for (const std::string& file : files) {
    // Files the message already names are not repeated.
    if (!file.empty() && text.find(file) == std::string::npos) named.push_back(file);
  }
  if (!named.empty()) {
    text += named.size() == 1 ? "\n\nFile: " : "\n\nFiles: ";
    for (std::size_t i = 0; i < named.size(); i++) text += (i > 0 ? ", " : "") + named[i];
  }
  out.error = {text, title, box_icon::error};
  return out;
}
