// The scene text file and prefabs. A scene file is line-oriented text:
// "morvelan-scene 1", "next-id N", then one block per node ("node ID", two-space
// indented keys that differ from the defaults, "end"). Loading replaces the
// whole document outside undo and expands prefab references; saving goes
// through a temporary file that replaces the target only when complete.
// Error texts name the line ("line 7: bad value for 'pos'"). Loading and the
// prefab functions must not run on two threads at once.
//
//   char err[256];
//   if (mvl_doc_load(doc, "scenes/main.morvelan", err, sizeof err) != 0) puts(err);
//   uint64_t n = mvl_doc_to_text(doc, nullptr, 0);  // then a buffer of n + 1
//   mvl_doc_save(doc, "scenes/main.morvelan");
#pragma once

#include <cstdint>

#include "engine/mvl_doc.h"

// The whole text; returns its length. With out given, copies at most
// out_size - 1 bytes and a NUL.
uint64_t mvl_doc_to_text(const mvl_doc* doc, char* out, uint64_t out_size);
// Parses length bytes (no terminator needed); on success replaces the
// document and empties its history. 0, -1 (null document or text), -3 with
// the message in err.
int32_t mvl_doc_from_text(mvl_doc* doc, const char* text, uint64_t length, char* err, uint64_t err_size);
// Reads a regular file, parses it and expands its prefab references relative
// to the file's folder. 0, -1, -3 ("cannot open '%s'" or the parser's text).
// A failed expansion leaves its message in err and still returns 0.
int32_t mvl_doc_load(mvl_doc* doc, const char* path, char* err, uint64_t err_size);
// 0, -1 (null argument), -3 (any file failure; the target is then untouched).
int32_t mvl_doc_save(const mvl_doc* doc, const char* path);

// Loads the prefab file (relative to base_dir, "." when null) under parent as
// one step "Instantiate prefab"; returns the instance node or 0.
uint32_t mvl_doc_prefab_instantiate(mvl_doc* doc, const char* path, uint32_t parent, const char* base_dir, char* err,
                                    uint64_t err_size);
// Replaces the descendants of every prefab instance by a fresh copy of its
// file, as one step "Reload prefabs"; returns the number of instances
// processed. An instance whose file cannot be loaded keeps its old content,
// and the first such failure's message goes to err.
uint32_t mvl_doc_prefab_reload(mvl_doc* doc, const char* base_dir, char* err, uint64_t err_size);
// Writes the subtree of id as a scene file with ids 1, 2, 3 ... 0, -1 (null
// argument, dead id), -2, -3.
int32_t mvl_doc_prefab_save(const mvl_doc* doc, uint32_t id, const char* path);
