// Where the plug-in's informational lines go. Every device holds one sink;
// the readers of its settings write through the same sink, so that the lines
// of one device keep their order on one channel.
#pragma once

#include <cstdio>
#include <string_view>

namespace diagnostics {

// Whether a line reaches the reader at once or when a buffer fills.
enum class Flush { kBuffered, kNow };

class Sink {
 public:
  virtual ~Sink() = default;
  // One piece of text, usually whole lines with their line feeds.
  virtual void Write(std::string_view text, Flush flush) = 0;
};

// The process's standard output, which the host reads: the default of every
// device. Stateless, so one object serves every device and thread.
Sink& StandardOutput();

// A C stdio stream of the caller's, written as standard output is: each text
// goes into the stream's buffer as it comes, and the stream is flushed where
// a line must reach the reader at once. The stream must outlive the sink.
class StreamSink final : public Sink {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}
  void Write(std::string_view text, Flush flush) override;

 private:
  std::FILE* stream_;
};

// Drops every line: for callers that run many rounds and read none of them.
class NullSink final : public Sink {
 public:
  void Write(std::string_view, Flush) override {}
};

}  // namespace diagnostics
