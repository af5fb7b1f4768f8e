// Settings written as JSON text in the tests, parsed as the host parses them.
#pragma once

#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(
      Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors))
      << errors;
  return value;
}
