/*
 * Builds JSON text by hand. JsonString quotes and escapes a text. JsonObject collects "key":value
 * members in body_, with a comma before every member but the first. JsonArray joins values that
 * are already encoded into an array.
 */
#include "terminal/json.h"

#include <fmt/format.h>

#include <cmath>

namespace velt {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  // Bytes are read as unsigned char so that UTF-8 bytes of 0x80 and above reach the default branch
  // unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Texts are UTF-8, which JSON carries as it is.
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

void JsonObject::Key(std::string_view key) {
  // A comma is added only once body_ already holds a member, so the first member has none.
  if (!body_.empty()) body_ += ",";
  body_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
  Key(key);
  body_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
  Key(key);
  // JSON has no NaN or infinity, so those values become null; finite values use fmt's shortest
  // form that reads back to the same value.
  body_ += std::isfinite(value) ? fmt::format("{}", value) : std::string("null");
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

// json is inserted as it is, so it must already be valid JSON, for example from JsonArray or
// JsonString.
JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
  Key(key);
  body_ += json;
  return *this;
}

// Each element is already JSON text and is copied without quoting; an empty vector gives "[]".
std::string JsonArray(const std::vector<std::string>& jsonValues) {
  std::string out = "[";
  for (std::size_t i = 0; i < jsonValues.size(); ++i) {
    if (i) out += ",";
    out += jsonValues[i];
  }
  return out + "]";
}

}  // namespace velt
