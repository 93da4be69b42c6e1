// What the scene text files and prefabs share inside the document module.
#pragma once

#include <cstdint>
#include <string>

#include "engine/doc_internal.h"

namespace mvldoc {

// The whole scene text of a document.
std::string scene_text(const mvl_doc& doc);
// True when the node's prefab field names a file the writer would keep.
bool has_prefab(const mvl_node_desc& d);

// Everything before the last '/' or '\\'; "." when there is none.
std::string dir_of_path(const std::string& path);
// rel unchanged when it is empty or absolute, or when dir is empty or ".";
// else dir + "/" + rel.
std::string join_path(const std::string& dir, const std::string& rel);

// Expands the prefab reference of every live node (in hierarchy order, as it
// stands before the first expansion) against folder. The first failure's
// text goes to err.
void expand_all(mvl_doc* doc, const std::string& folder, char* err, size_t err_size);

}  // namespace mvldoc
