// Lenient reading of the device's JSON settings: a key counts only when it is
// present and not null, every value is read through its text, and nothing is
// ever reported as wrong.
#pragma once

#include <string>

#include <json/value.h>

namespace lenient {

// The member `key` of `object` when it is present and not null, else nullptr.
// `object` must be an object or null (the JSON library's lookup rules).
inline const Json::Value* Present(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value == Json::Value::nullSingleton() ? nullptr : &value;
}

// The member `key` of `settings` when it is present and an object.
inline const Json::Value* UsableObject(const Json::Value& settings,
                                       const char* key) {
  const Json::Value* value = Present(settings, key);
  return value != nullptr && value->type() == Json::objectValue ? value
                                                                : nullptr;
}

// The value's text: a string unchanged, a number in decimal, true/false as
// words. Arrays and objects make the JSON library throw.
inline std::string Text(const Json::Value& value) { return value.asString(); }

}  // namespace lenient
