#include "sysop/forecast.h"

#include <cstdio>
#include <cstdlib>

#include "data/runtime_error.h"
#include "event/event.h"
#include "frame/option.h"
#include "frame/startup.h"
#include "frame/state.h"
#include "screen/console.h"

namespace tw {
namespace {

// How the run ended, thrown by the end handler instead of ending.
struct RunEnded {
  int code;
  std::string message;
};
void ThrowEnd(int code, const std::string& message) { throw RunEnded{code, message}; }

// The console lines the run wrote into a memory stream.
class LineCapture {
 public:
  LineCapture() : stream_(open_memstream(&buf_, &size_)) {}
  ~LineCapture() {
    if (stream_) std::fclose(stream_);
    std::free(buf_);
  }
  std::FILE* stream() { return stream_; }
  std::string Text() {
    std::fflush(stream_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// "Runtime error 005 at 3648:02B0." gives "3648:02B0".
std::string PlaceOfLine(const std::string& line) {
  const std::string at = " at ";
  std::size_t start = line.rfind(at);
  if (start == std::string::npos) return "";
  start += at.size();
  std::size_t end = line.find('.', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

PreviewRun RunOnView(OverlayFileSystem& view, const Date& today,
                     const std::vector<std::string>& event_args) {
  LineCapture lines;
  PreviewRun run = RunOnView(view, today, event_args, lines.stream());
  run.console = lines.Text();
  return run;
}

PreviewRun RunOnView(OverlayFileSystem& view, const Date& today,
                     const std::vector<std::string>& event_args, std::FILE* lines) {
  view.LimitReads(kReadLimit);
  FixedClock clock(today);
  Console console(nullptr, lines);
  State state(&view, &clock, &console, SplitCommandTail(CommandTail(event_args)));
  PreviewRun run;
  EndHandler previous = SetEndHandler(ThrowEnd);
  // The summary of a run that is only foreseen is no line of the caller's:
  // it is kept in the result.
  char* summary_text = nullptr;
  std::size_t summary_size = 0;
  std::FILE* summary = open_memstream(&summary_text, &summary_size);
  std::FILE* summary_stream = SetSummaryStream(summary);
  SetDiagnostic("");
  try {
    EventMode(state);
  } catch (const RunEnded& end) {
    run.code = end.code;
    run.error = end.message;
    run.diagnostic = LastDiagnostic();
  }
  SetEndHandler(previous);
  SetSummaryStream(summary_stream);
  if (summary) {
    std::fclose(summary);
    run.summary.assign(summary_text, summary_size);
    std::free(summary_text);
    while (!run.summary.empty() && run.summary.back() == '\n') run.summary.pop_back();
  }
  // The foreseen stop's line must not follow the caller's own end.
  SetDiagnostic("");
  console.Close();  // as the stop does: a line begun is ended
  if (lines) std::fflush(lines);
  if (const auto& refused = view.Refusal(); !refused.what.empty()) {
    run.refused =
        refused.path.empty() ? refused.what : BoardFileText(refused.path) + ": " + refused.what;
  }
  return run;
}

Forecast ForecastRun(FileSystem& fs, const std::string& level, const std::string& notice_dir,
                     const Date& today) {
  OverlayFileSystem view(&fs);
  // Only where the run stops is asked: the notices it makes are checked
  // and let go, and its lines are not kept (a board of a million users
  // prints as many).
  view.ForgetDirectoryCreates();
  PreviewRun run = RunOnView(view, today, {"/E", level, notice_dir}, nullptr);
  Forecast forecast;
  forecast.code = run.code;
  forecast.refused = run.refused;
  if (run.code != 0) {
    forecast.error = run.error;
    forecast.place = PlaceOfLine(run.error);
    forecast.diagnostic = run.diagnostic;
  }
  return forecast;
}

}  // namespace tw
