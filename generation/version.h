#pragma once
// The program's identity, in one place.
inline constexpr const char* kVersion = "0.31";
inline constexpr const char* kGeneratorName = "tessellor.exe v0.31";
inline constexpr const char* kAuthorNotice = "(c) Tessellor developers";
inline constexpr const char* kFeedbackAddress = "feedback@tessellor.invalid";
