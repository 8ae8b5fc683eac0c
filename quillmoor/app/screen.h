#pragma once

#include <cstdint>
#include <string>

namespace quillmoor {

enum class ScreenKind : std::uint8_t { Projects, Project, Tasks, Settings, VersionHistory };

// The screen the workspace shows; a project page carries its project's id.
struct Screen {
  ScreenKind kind = ScreenKind::Projects;
  std::string project_id;  // only for ScreenKind::Project

  static Screen project(std::string id) { return Screen{ScreenKind::Project, std::move(id)}; }

  // Equal kinds, and for project pages the same id byte for byte.
  friend bool operator==(const Screen& a, const Screen& b) {
    return a.kind == b.kind && (a.kind != ScreenKind::Project || a.project_id == b.project_id);
  }
};

}  // namespace quillmoor
