// Shared pieces of the soundtree tests: a tool with a parameter record of its own, and a scratch
// folder in which a tree is registered and grown the way tools grow it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "soundtree/member_names.h"
#include "soundtree/registry.h"
#include "soundtree/tool_descriptor.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::testing {

// A tool whose record is a short note; its parameter text names the note.
class NoteTool final : public ToolDescriptor {
 public:
  explicit NoteTool(ToolCode code = ToolCode::DeNoise, std::string note = {})
      : code_(code), note_(std::move(note)) {}
  ToolCode Code() const override { return code_; }
  std::string Name() const override { return ToolName(code_); }
  void WriteRecord(ParameterRecord& field) const override {
    field.fill(0);
    std::memcpy(field.data(), note_.data(), std::min(note_.size(), field.size() - 1));
  }
  bool ReadRecord(const ParameterRecord& field) override {
    note_ = reinterpret_cast<const char*>(field.data());
    return true;
  }
  std::string ParameterText() const override { return "Note: " + note_; }

 private:
  ToolCode code_;
  std::string note_;
};

// A catalog that knows NoteTool under the codes the tests use.
inline ToolCatalog NoteCatalog() {
  ToolCatalog catalog;
  for (ToolCode code : {ToolCode::DeNoise, ToolCode::DeHiss, ToolCode::LowPass, ToolCode::UserDefined}) {
    catalog.Register(code, [code] { return std::make_unique<NoteTool>(code); });
  }
  return catalog;
}

// A short mono soundfile (frames at 8000 Hz).
inline void WriteSound(const std::string& path, std::int64_t frames = 800, int channels = 1) {
  WriteCanonicalWave(path, channels, 8000, 16, Sine(frames, channels, 440, 8000, 1000));
}

// A folder with TAKE.WAV registered as the root TAKE__00.WAV.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSound(dir.File("TAKE.WAV"));
    ui.Answer("register.change-name", "&No");
    ui.Answer("register.copy-or-rename", "&Copy");
    const auto root = RegisterRoot(dir.File("TAKE.WAV"), false, ui);
    ASSERT_TRUE(root.has_value()) << (ui.errors.empty() ? "" : ui.errors.back());
    ASSERT_EQ(*root, dir.File("TAKE__00.WAV"));
  }

  std::string Member(int node) const { return MemberPath(dir.path() + "/", "TAKE__", node); }

  // Writes member `node` as a tool would and registers it as a whole-file result of `from`.
  void Result(int from, int node, const ToolDescriptor& tool = NoteTool()) {
    WriteSound(Member(node));
    ASSERT_TRUE(RegisterResult(Member(from), Member(node), tool, true, ui))
        << (ui.errors.empty() ? "" : ui.errors.back());
  }

  SoundtreeFile OpenTree() {
    SoundtreeFile tree;
    EXPECT_TRUE(tree.Open(Member(0), ui, false));
    return tree;
  }

  ScratchDir dir;
  ScriptedUserInterface ui;
};

}  // namespace velt::testing
