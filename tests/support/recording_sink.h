// A diagnostics sink that keeps what a device wrote, for the tests to read
// instead of the process's standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostics.h"

class RecordingSink final : public diagnostics::Sink {
 public:
  void Write(std::string_view text, diagnostics::Flush flush) override {
    text_.append(text);
    ++writes_;
    if (flush == diagnostics::Flush::kNow)
      flushed_up_to_.push_back(text_.size());
  }

  // Everything written since the last Take, which is forgotten.
  std::string Take() {
    std::string taken;
    taken.swap(text_);
    flushed_up_to_.clear();
    writes_ = 0;
    return taken;
  }

  const std::string& text() const { return text_; }
  // The length of the text at each flush, oldest first.
  const std::vector<std::size_t>& flushes() const { return flushed_up_to_; }
  std::size_t writes() const { return writes_; }

 private:
  std::string text_;
  std::vector<std::size_t> flushed_up_to_;
  std::size_t writes_ = 0;
};
