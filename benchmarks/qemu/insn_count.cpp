// A qemu-user TCG plug-in that counts the guest instructions executed
// between two marker instructions, for the instruction-count driver, per
// object the instructions lie in:
//
//   qemu-arm -plugin libinsn_count.so,out=FILE PROGRAM
//
// The markers are ARM debug hints, which the processor and qemu execute as
// no-ops and which compilers never emit: `dbg #5` opens a span, `dbg #6`
// closes it. Every closed span appends one line to FILE: the number of
// instructions executed inside it, markers excluded, then a tab-separated
// `OBJECT=COUNT` for each object that executed any of them (the program, a
// shared library, in the order of their names). Every instruction is
// counted as it executes (an inline add per instruction, to its object's
// counter), so a translation block left early still counts exactly; a
// conditional instruction whose condition fails counts too, as the
// processor issues it.
//
// An instruction's object is found once, when it is translated: qemu-user
// maps the guest's program and libraries into its own address space from
// their files, so the host address of the instruction's bytes lies in a
// file mapping of /proc/self/maps, which names the object. Mappings do not
// move under a translated block, so the attribution is exact.
//
// qemu ships no header for the plug-in API in Debian, so the few
// declarations needed are written here from qemu's public plug-in API
// (API version 1, qemu 7.2). The counts are kept for a single guest thread,
// which is what the driver runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {

// --- The plug-in API as qemu 7.2 exports it. -------------------------------
using qemu_plugin_id_t = std::uint64_t;
struct qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_cb_flags {
  QEMU_PLUGIN_CB_NO_REGS,
  QEMU_PLUGIN_CB_R_REGS,
  QEMU_PLUGIN_CB_RW_REGS,
};
enum qemu_plugin_op {
  QEMU_PLUGIN_INLINE_ADD_U64,
};

using qemu_plugin_vcpu_tb_trans_cb_t = void (*)(qemu_plugin_id_t id,
                                                struct qemu_plugin_tb* tb);
using qemu_plugin_vcpu_udata_cb_t = void (*)(unsigned int vcpu_index,
                                             void* userdata);
using qemu_plugin_udata_cb_t = void (*)(qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           qemu_plugin_vcpu_tb_trans_cb_t cb);
std::size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(
    const struct qemu_plugin_tb* tb, std::size_t idx);
const void* qemu_plugin_insn_data(const struct qemu_plugin_insn* insn);
void* qemu_plugin_insn_haddr(const struct qemu_plugin_insn* insn);
std::size_t qemu_plugin_insn_size(const struct qemu_plugin_insn* insn);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn* insn,
                                                enum qemu_plugin_op op,
                                                void* ptr, std::uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn* insn,
                                            qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags,
                                            void* userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id,
                                    qemu_plugin_udata_cb_t cb, void* userdata);

// What the plug-in exports: the API version it was written against, and its
// entry point.
__attribute__((visibility("default"))) extern const int qemu_plugin_version;
__attribute__((visibility("default"))) int qemu_plugin_install(
    qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv);

}  // extern "C"

extern "C" const int qemu_plugin_version = 1;

namespace {

// --- Markers. ---------------------------------------------------------------
enum Marker : std::uintptr_t { kNone = 0, kBegin = 5, kEnd = 6 };

// `dbg #option` in the A32 encoding (cond AL) and in the T32 encoding (two
// halfwords, first 0xF3AF), as the bytes lie in memory (little-endian).
Marker MarkerOf(const unsigned char* bytes, std::size_t size) {
  if (size != 4) return kNone;
  unsigned option = 0;
  if (bytes[3] == 0xE3 && bytes[2] == 0x20 && bytes[1] == 0xF0 &&
      (bytes[0] & 0xF0) == 0xF0) {
    option = bytes[0] & 0x0F;
  } else if (bytes[1] == 0xF3 && bytes[0] == 0xAF && bytes[3] == 0x80 &&
             (bytes[2] & 0xF0) == 0xF0) {
    option = bytes[2] & 0x0F;
  } else {
    return kNone;
  }
  if (option == kBegin) return kBegin;
  if (option == kEnd) return kEnd;
  return kNone;
}

// --- Objects: where an instruction's bytes lie. ----------------------------
struct Mapping {
  std::uintptr_t begin;
  std::uintptr_t end;
  std::string object;
};

// The file mappings of this process, read again whenever an address lies in
// none of those read before (a library mapped since).
std::vector<Mapping> mappings;

void ReadMappings() {
  mappings.clear();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // begin-end perms offset dev inode [path]
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos || path.empty()) continue;
    mappings.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                        std::stoull(range.substr(dash + 1), nullptr, 16),
                        path});
  }
}

const std::string* ObjectAt(std::uintptr_t address) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const Mapping& m : mappings) {
      if (address >= m.begin && address < m.end) return &m.object;
    }
    ReadMappings();
  }
  return nullptr;
}

// --- State: one guest thread. ------------------------------------------------
// One counter per object, at a stable address (the inline adds point at
// it); `kUnmapped` gathers instructions in no file mapping.
const std::string kUnmapped = "[anonymous]";
struct Counter {
  std::string object;
  std::uint64_t executed = 0;
  std::uint64_t at_span_start = 0;
};
std::deque<Counter> counters;
std::map<std::string, Counter*> counter_of;
bool in_span = false;
std::FILE* out = nullptr;

Counter* CounterFor(const std::string& object) {
  auto found = counter_of.find(object);
  if (found != counter_of.end()) return found->second;
  counters.push_back({object});
  return counter_of[object] = &counters.back();
}

void OnMarker(unsigned int /*vcpu_index*/, void* userdata) {
  const auto marker =
      static_cast<Marker>(reinterpret_cast<std::uintptr_t>(userdata));
  if (marker == kBegin) {
    for (Counter& c : counters) c.at_span_start = c.executed;
    in_span = true;
  } else if (in_span) {
    // Objects in the order of their names (counter_of is ordered).
    std::uint64_t total = 0;
    std::string per_object;
    for (const auto& [object, counter] : counter_of) {
      const std::uint64_t n = counter->executed - counter->at_span_start;
      if (n == 0) continue;
      total += n;
      per_object += "\t" + object + "=" + std::to_string(n);
    }
    std::fprintf(out, "%llu%s\n", static_cast<unsigned long long>(total),
                 per_object.c_str());
    std::fflush(out);
    in_span = false;
  }
}

void OnTranslation(qemu_plugin_id_t /*id*/, struct qemu_plugin_tb* tb) {
  const std::size_t count = qemu_plugin_tb_n_insns(tb);
  for (std::size_t i = 0; i < count; ++i) {
    struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
    const Marker marker =
        MarkerOf(static_cast<const unsigned char*>(qemu_plugin_insn_data(insn)),
                 qemu_plugin_insn_size(insn));
    if (marker == kNone) {
      const std::string* object = ObjectAt(
          reinterpret_cast<std::uintptr_t>(qemu_plugin_insn_haddr(insn)));
      Counter* counter = CounterFor(object != nullptr ? *object : kUnmapped);
      qemu_plugin_register_vcpu_insn_exec_inline(
          insn, QEMU_PLUGIN_INLINE_ADD_U64, &counter->executed, 1);
    } else {
      qemu_plugin_register_vcpu_insn_exec_cb(
          insn, OnMarker, QEMU_PLUGIN_CB_NO_REGS,
          reinterpret_cast<void*>(static_cast<std::uintptr_t>(marker)));
    }
  }
}

void OnExit(qemu_plugin_id_t /*id*/, void* /*userdata*/) {
  if (out != nullptr && out != stderr) std::fclose(out);
  out = nullptr;
}

}  // namespace

extern "C" int qemu_plugin_install(qemu_plugin_id_t id,
                                   const qemu_info_t* /*info*/, int argc,
                                   char** argv) {
  const std::string kOut = "out=";
  out = stderr;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.compare(0, kOut.size(), kOut) == 0) {
      out = std::fopen(arg.c_str() + kOut.size(), "w");
      if (out == nullptr) {
        std::perror(arg.c_str() + kOut.size());
        return -1;
      }
    } else {
      std::fprintf(stderr, "insn_count: unknown argument %s\n", arg.c_str());
      return -1;
    }
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslation);
  qemu_plugin_register_atexit_cb(id, OnExit, nullptr);
  return 0;
}
