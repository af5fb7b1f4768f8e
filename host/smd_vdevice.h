// The host's virtual device: settings, publication, history, thresholds,
// alarms and analog change reports.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <boost/date_time/posix_time/ptime.hpp>

#include "host/host_api.h"
#include "host/rule_value.h"
#include "host/vdevice_interface.h"

class SMDController;

// State the host keeps for a device beyond what devices may touch.
struct HostPrivate;

class HOST_API SMDVDevice : public VDeviceInterface {
 public:
  // Per-signal analog change-report settings and the last report made.
  struct HOST_API BAOSetting {
    BAOSetting();

    bool absolute_enabled;
    float absolute_delta;
    bool percent_enabled;
    float percent_delta;
    bool periodic_enabled;
    float period_minutes;
    uint32_t last_report_time;  // seconds since the epoch
    float last_value;
  };

  SMDVDevice();
  ~SMDVDevice() override;

  virtual void Reset();
  virtual bool InitV(SMDVDevice* parent, unsigned int data_id,
                     const Json::Value& config);
  virtual bool Init(std::weak_ptr<SMDController> controller,
                    unsigned int data_id, const Json::Value& config);
  virtual bool InitSetting(const Json::Value& settings);
  virtual bool IsSupportDevice(const std::string& device_type) const;
  virtual std::shared_ptr<SMDVDevice> GetChildVDevice(unsigned int /*id*/) {
    return std::shared_ptr<SMDVDevice>();
  }
  virtual std::vector<std::shared_ptr<SMDVDevice>> GetAllChildVDevices() {
    return {};
  }
  virtual int SendSP(int type, const unsigned char* data, unsigned int len,
                     bool flag);
  virtual int SendDelayData(int delay);
  virtual int SendDoData(int channel, char value);
  virtual int ReadDi(int channel);
  virtual float ReadAi(int channel);
  virtual float Get_SP_Value(unsigned int index, const std::string& name);

  // Threshold check of one analog value; may add to pending_rules_.
  void CheckThreshold(const std::string& id, const std::string& name,
                      const float& value, int flag);
  // Alarm condition under a level, with its identifier and texts.
  void CheckThresholdBool(int level, const std::string& text1,
                          const std::string& text2, const std::string& text3,
                          const std::string& text4, bool condition,
                          uint16_t flag);
  // Analog change report of one signal.
  void CheckAOReport(const std::string& signal_id, float value);
  // Submits the rule evaluations batched during a round.
  bool DoBatchCheckThreshold(std::vector<rule_value>& rules);
  int SaveDeviceHistory(const unsigned char* data, unsigned int len);

  HostPrivate& host_private() { return *host_private_; }

 protected:
  std::map<std::string, BAOSetting> ao_settings_;
  uint16_t round_status_ = 0;
  boost::posix_time::ptime last_update_;
  bool data_ready_ = false;
  std::vector<rule_value> pending_rules_;
  bool threshold_flag_ = false;
  std::map<std::string, int> alarm_level_map_;
  std::map<std::string, float> alarm_limit_map_;

 private:
  std::unique_ptr<HostPrivate> host_private_;
};
