// Where libmodbus writes a slave's answers so that they can be read back,
// faulted and sent by the line that serves it: a socket pair. One serves
// every slave answered on one thread, so that sensors cost no descriptors of
// their own.
#pragma once

#include <mutex>
#include <string>

namespace sensor_sim {

class ReplyCapture {
 public:
  // Throws std::runtime_error when the pair cannot be made.
  ReplyCapture();
  ~ReplyCapture();

  ReplyCapture(const ReplyCapture&) = delete;
  ReplyCapture& operator=(const ReplyCapture&) = delete;

  // Held while a slave writes its answer and reads it back.
  std::mutex& mutex() { return mutex_; }
  // Where libmodbus writes.
  int write_fd() const { return fds_[1]; }
  // The `length` bytes written, or empty when they are not all there.
  std::string Take(size_t length);

 private:
  std::mutex mutex_;
  int fds_[2] = {-1, -1};
};

}  // namespace sensor_sim
