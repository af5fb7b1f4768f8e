// The stand-in host's virtual device: every operation a device calls is
// logged with its arguments; publication and history keep the raw bytes.
// The arguments are built only when a log or a watcher wants them.
#include "host/smd_vdevice.h"

#include <utility>

#include "host/stand_in/host_private.h"

using standin::Key;

namespace {

// Returns a view, not a copy, so the caller's buffer must outlive it. A null pointer gives an
// empty view whatever len says, because a view of nonzero length over null could not be read.
std::string_view Bytes(const unsigned char* data, unsigned int len) {
  return data ? std::string_view(reinterpret_cast<const char*>(data), len)
              : std::string_view();
}

}  // namespace

SMDVDevice::BAOSetting::BAOSetting()
    : absolute_enabled(false),
      absolute_delta(0.0f),
      percent_enabled(false),
      percent_delta(0.0f),
      periodic_enabled(false),
      period_minutes(0.0f),
      last_report_time(0),
      last_value(0.0f) {}

// The logging methods below dereference host_private_ without a check, so it has to exist from
// construction on.
SMDVDevice::SMDVDevice() : host_private_(std::make_unique<HostPrivate>()) {}
SMDVDevice::~SMDVDevice() = default;

void SMDVDevice::Reset() { host_private_->Enter("Reset"); }

// Only the id is kept; the device pointer and the settings are ignored, and the result is true for
// every input.
bool SMDVDevice::InitV(SMDVDevice*, unsigned int data_id, const Json::Value&) {
  data_id_ = data_id;
  return true;
}

// The controller is taken by value, as the host's own signature takes it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool SMDVDevice::Init(std::weak_ptr<SMDController>, unsigned int data_id,
                      const Json::Value&) {
  data_id_ = data_id;
  return true;
}

bool SMDVDevice::InitSetting(const Json::Value&) { return true; }

bool SMDVDevice::IsSupportDevice(const std::string& device_type) const {
  return device_type == device_type_;
}

int SMDVDevice::SendSP(int type, const unsigned char* data, unsigned int len,
                       bool flag) {
  host_private_->Enter(
      "SendSP",
      [&] {
        // The lambda captures the parameters by reference, so it may run only before SendSP
        // returns. The other argument builders in these methods have the same limit.
        Json::Value args;
        args[Key("type")] = type;
        args[Key("len")] = len;
        args[Key("flag")] = flag;
        return args;
      },
      Bytes(data, len));
  return 0;
}

// From here to Get_SP_Value nothing is logged: a call leaves no trace, and reads give zero for
// every channel or name.
int SMDVDevice::SendDelayData(int) { return 0; }
int SMDVDevice::SendDoData(int, char) { return 0; }
int SMDVDevice::ReadDi(int) { return 0; }
float SMDVDevice::ReadAi(int) { return 0.0f; }
float SMDVDevice::Get_SP_Value(unsigned int, const std::string&) {
  return 0.0f;
}

namespace {

// Appends rules_per_check identical copies of one rule: with 3, a single check adds three entries.
// Zero or a negative number adds none. Entries already pending stay, so the checks of a round
// accumulate.
void AddPendingRules(HostPrivate& host, std::vector<rule_value>& pending,
                     const std::string& id, const std::string& name,
                     float value, bool active) {
  for (int i = 0; i < host.rules_per_check; ++i) {
    pending.push_back({id, name, value, active});
  }
}

}  // namespace

void SMDVDevice::CheckThreshold(const std::string& id, const std::string& name,
                                const float& value, int flag) {
  // This call has no raw bytes; the empty braces fill their place so that the address of value can
  // follow.
  host_private_->Enter(
      "CheckThreshold",
      [&] {
        Json::Value args;
        args[Key("id")] = id;
        args[Key("name")] = name;
        // Widening a float to double is exact, so the log shows the value the float really holds:
        // 0.1f appears as about 0.100000001.
        args[Key("value")] = static_cast<double>(value);
        args[Key("flag")] = flag;
        return args;
      },
      {}, &value);
  // No threshold is compared here. The rule carries the value with its active flag false, however
  // large the value is.
  AddPendingRules(*host_private_, pending_rules_, id, name, value, false);
}

void SMDVDevice::CheckThresholdBool(int level, const std::string& text1,
                                    const std::string& text2,
                                    const std::string& text3,
                                    const std::string& text4, bool condition,
                                    uint16_t flag) {
  host_private_->Enter("CheckThresholdBool", [&] {
    Json::Value args;
    args[Key("level")] = level;
    // texts refers to the array inside args, so the appends fill the logged value itself and keep
    // the four strings in parameter order.
    Json::Value& texts = args[Key("texts")] = Json::Value(Json::arrayValue);
    texts.append(text1);
    texts.append(text2);
    texts.append(text3);
    texts.append(text4);
    args[Key("condition")] = condition;
    args[Key("flag")] = flag;
    return args;
  });
  // The order is swapped on purpose of the call: text2 fills the rule's id and text1 its name.
  // With no number to report the value is 0, and condition becomes the active flag.
  AddPendingRules(*host_private_, pending_rules_, text2, text1, 0.0f,
                  condition);
}

// Logs only; unlike the two threshold checks it adds no pending rule.
void SMDVDevice::CheckAOReport(const std::string& signal_id, float value) {
  host_private_->Enter("CheckAOReport", [&] {
    Json::Value args;
    args[Key("id")] = signal_id;
    args[Key("value")] = static_cast<double>(value);
    return args;
  });
}

// The result is the preset batch_result and does not depend on the rules. The list itself is left
// as it came, so emptying it is up to the caller. batched is assigned, not appended to, and so
// holds one round; with null_host set it keeps its earlier content.
bool SMDVDevice::DoBatchCheckThreshold(std::vector<rule_value>& rules) {
  host_private_->Enter("DoBatchCheckThreshold", [&] {
    Json::Value args;
    args[Key("count")] = static_cast<Json::UInt64>(rules.size());
    return args;
  });
  // What the round submitted, for the tests and fuzzers to compare.
  if (!host_private_->null_host) host_private_->batched = rules;
  return host_private_->batch_result;
}

// The length is logged as passed, apart from the bytes: null data with a len of 8 logs 8 but no
// bytes.
int SMDVDevice::SaveDeviceHistory(const unsigned char* data, unsigned int len) {
  host_private_->Enter(
      "SaveDeviceHistory",
      [&] {
        Json::Value args;
        args[Key("len")] = len;
        return args;
      },
      Bytes(data, len));
  return 0;
}
