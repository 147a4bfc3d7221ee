#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// File and folder operations on '/'-separated wide paths (UTF-8 on disk). None of them logs or
// throws: failures give false, an empty list or 0. Listing, sizing and deleting never follow
// symbolic links inside the folder. What they create is the user's own: folders 0700, files
// 0600; existing folders keep their modes, and a replaced file keeps the mode of the old one.
namespace tavex::common {

// True when the path names an existing entry that is not a folder.
bool FileExists(const std::wstring& path);
// True when the path names an existing folder.
bool FolderExists(const std::wstring& path);
// True when the folder part of the file path exists or could be created.
bool EnsureParentFolder(const std::wstring& filePath);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool CreateFolderTree(const std::wstring& folder);
// Deletes every subfolder tree, then every file, then the folder; errors are ignored.
// A symbolic link is removed as an entry, never followed.
void DeleteFolderTree(const std::wstring& folder);
// Names (not paths) of the folder's subfolders, in enumeration order.
std::vector<std::wstring> ListSubfolders(const std::wstring& folder);
// Names of the folder's regular files, in enumeration order.
std::vector<std::wstring> ListFiles(const std::wstring& folder);
// Sum of the sizes of all regular files below the folder at every depth, in 32-bit
// arithmetic (each file counts the low 32 bits of its size; one that cannot be read counts 0).
std::uint32_t GetFolderSize(const std::wstring& folder);
// Moves the file, replacing the destination and creating its folder when needed.
bool MoveFileTo(const std::wstring& source, const std::wstring& destination);

// Whole-file reads. Without a buffer, `capacity` is set to the file's length (in 16-bit units
// for ReadUtf16File, in bytes for ReadFileBytes) and the result is false. With a buffer the
// file is read when its length is below `capacity` (then set to the length), else nothing is
// read and the result is false. The byte-order mark is part of the data; no terminator.
bool ReadUtf16File(const std::wstring& path, char16_t* buffer, std::size_t& capacity);
bool ReadFileBytes(const std::wstring& path, std::uint8_t* buffer, std::size_t& capacity);

// Appends UTF-16LE text (a new or empty file starts with FF FE; each "\n" is written as
// "\r\n"). Creates the folder when needed; false for a null text or any failure.
bool AppendUtf16Text(const std::wstring& path, const wchar_t* text);
// These replace the whole file: the content goes to a temporary file in the same folder,
// which is flushed to disk and renamed over the old file, so a failure leaves the old file
// as it was. The folder is created when needed.
// UTF-16LE text file with a byte-order mark, "\n" written as "\r\n".
bool WriteUtf16Text(const std::wstring& path, const wchar_t* text);
// 8-bit text file, "\n" written as "\r\n".
bool WriteAnsiText(const std::wstring& path, const char* text);
// Exactly the given bytes.
bool WriteFileBytes(const std::wstring& path, const std::uint8_t* bytes, std::size_t length);

}  // namespace tavex::common
