// The host calls devices through fixed virtual-table slots: the operations
// must keep the slot order the host was built with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "device/general_temp_humid.h"

namespace {

// The virtual-table slot a pointer to a virtual member function names, under
// the Itanium C++ ABI (and its ARM variant, which keeps the virtual flag in
// the adjustment instead of the pointer).
template <typename Pmf>
long SlotOf(Pmf pmf) {
  struct Representation {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
  static_assert(sizeof(Pmf) == sizeof(Representation), "Itanium ABI");
  std::memcpy(&rep, &pmf, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
  if ((rep.adj & 1) == 0) return -1;
  return static_cast<long>(rep.ptr / sizeof(void*));
#else
  if ((rep.ptr & 1) == 0) return -1;
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
#endif
}

using D = GeneralTempHumid;

TEST(VirtualTable, OperationsKeepTheHostsSlotOrder) {
  EXPECT_EQ(SlotOf(&D::Get_Value), 0);
  EXPECT_EQ(
      SlotOf(static_cast<bool (D::*)(const std::string&)>(&D::LoadFromCache)),
      1);
  EXPECT_EQ(SlotOf(static_cast<bool (D::*)(const unsigned char*, int)>(
                &D::LoadFromCache)),
            2);
  EXPECT_EQ(SlotOf(&D::DataId), 3);
  EXPECT_EQ(SlotOf(&D::DeviceType), 4);
  EXPECT_EQ(SlotOf(&D::DeviceIoControl), 5);
  EXPECT_EQ(SlotOf(&D::RoundDone), 6);
  EXPECT_EQ(SlotOf(&D::UseControllerDb), 7);
  // Slots 8 and 9 are the two destructors.
  EXPECT_EQ(SlotOf(&D::Reset), 10);
  EXPECT_EQ(SlotOf(&D::InitV), 11);
  EXPECT_EQ(SlotOf(&D::Init), 12);
  EXPECT_EQ(SlotOf(&D::InitSetting), 13);
  EXPECT_EQ(SlotOf(&D::IsSupportDevice), 14);
  EXPECT_EQ(SlotOf(&D::GetChildVDevice), 15);
  EXPECT_EQ(SlotOf(&D::GetAllChildVDevices), 16);
  EXPECT_EQ(SlotOf(&D::SendSP), 17);
  EXPECT_EQ(SlotOf(&D::SendDelayData), 18);
  EXPECT_EQ(SlotOf(&D::SendDoData), 19);
  EXPECT_EQ(SlotOf(&D::ReadDi), 20);
  EXPECT_EQ(SlotOf(&D::ReadAi), 21);
  EXPECT_EQ(SlotOf(&D::Get_SP_Value), 22);
  EXPECT_EQ(SlotOf(&D::RefreshStatus), 23);
  EXPECT_EQ(SlotOf(&D::process), 24);
  EXPECT_EQ(SlotOf(&D::IsProcessing), 25);
  EXPECT_EQ(SlotOf(&D::IsStalled), 26);
  EXPECT_EQ(SlotOf(&D::SendData), 27);
  EXPECT_EQ(SlotOf(&D::SendParityData), 28);
  EXPECT_EQ(SlotOf(&D::OpenPort), 29);
  EXPECT_EQ(SlotOf(&D::ClosePort), 30);
  EXPECT_EQ(SlotOf(&D::process_payload), 31);
  EXPECT_EQ(SlotOf(&D::on_error), 32);
  EXPECT_EQ(SlotOf(&D::RunCheckThreshold), 33);
  EXPECT_EQ(SlotOf(&D::GenJsonData), 34);
}

TEST(VirtualTable, EveryLevelAddressesTheSameObject) {
  GeneralTempHumid device;
  const void* self = &device;
  EXPECT_EQ(static_cast<const void*>(static_cast<VDeviceInterface*>(&device)),
            self);
  EXPECT_EQ(static_cast<const void*>(static_cast<SMDVDevice*>(&device)), self);
  EXPECT_EQ(static_cast<const void*>(static_cast<SMDSPDevice*>(&device)), self);
  EXPECT_EQ(static_cast<const void*>(static_cast<SPModbus*>(&device)), self);
}

}  // namespace
