// What tells one round's JSON snapshot from a changed one, in constant
// time: its member count and where its first member lives. The device adds
// members and never removes one, so while the shape holds, the members it
// found before are where they were; a snapshot that was replaced, lost a
// member or gained one has another shape, and its members are found afresh.
#pragma once

#include <cstddef>

#include <json/value.h>

struct SnapshotShape {
  std::size_t members = 0;
  const Json::Value* first = nullptr;

  static SnapshotShape Of(const Json::Value& snapshot) {
    if (!snapshot.isObject()) return {};
    const std::size_t members = snapshot.size();
    if (members == 0) return {};
    return {members, &*snapshot.begin()};
  }

  bool operator==(const SnapshotShape&) const = default;
};
