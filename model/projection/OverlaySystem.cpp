/*
 * Provides an in-memory key and value store and the system facts taken from the common OS layer.
 * Keys must exist before SetDwordValue writes under them, and m_writes counts SetDwordValue and
 * DeleteValue calls.
 */
#include "model/projection/OverlaySystem.h"

#include "common/util/SystemUtility.h"

namespace tavex::pathwick::model {

std::unique_ptr<CMemoryOverlayValueStore> CMemoryOverlayValueStore::CreateSystemStore() {
    auto store = std::make_unique<CMemoryOverlayValueStore>();
    store->PutKey(OverlayKey::eComposition);
    // The store starts with composition recorded as a DWORD of 1.
    store->PutValue(OverlayKey::eComposition, L"Composition", {kValueTypeDword, 1});
    return store;
}

bool CMemoryOverlayValueStore::CreateKey(OverlayKey key, bool& created) {
    created = false;
    if (m_failCreate) {
        return false;
    }
    // created is true only when the key was absent; an existing key still succeeds.
    created = m_keys.insert(key).second;
    return true;
}

bool CMemoryOverlayValueStore::DeleteKey(OverlayKey key) {
    if (m_keys.erase(key) == 0) {
        return false;
    }
    // Removing a key drops every value stored under it.
    std::erase_if(m_values, [key](const auto& entry) { return entry.first.first == key; });
    return true;
}

std::optional<StoredValue> CMemoryOverlayValueStore::QueryValue(OverlayKey key,
                                                                const std::wstring& name) {
    return Value(key, name);
}

bool CMemoryOverlayValueStore::SetDwordValue(OverlayKey key, const std::wstring& name,
                                             std::uint32_t data) {
    if (!HasKey(key)) {
        return false;
    }
    // Counted only after the key check, so writes to a missing key are not counted.
    ++m_writes;
    m_values[{key, name}] = {kValueTypeDword, data};
    return true;
}

bool CMemoryOverlayValueStore::DeleteValue(OverlayKey key, const std::wstring& name) {
    // Counted even when no such value existed.
    ++m_writes;
    return m_values.erase({key, name}) != 0;
}

void CMemoryOverlayValueStore::PutValue(OverlayKey key, const std::wstring& name,
                                        StoredValue value) {
    // Creates the key if needed and counts no write, unlike SetDwordValue.
    m_keys.insert(key);
    m_values[{key, name}] = value;
}

std::optional<StoredValue> CMemoryOverlayValueStore::Value(OverlayKey key,
                                                           const std::wstring& name) const {
    auto found = m_values.find({key, name});
    if (found == m_values.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::uint32_t CSystemFacts::GetMajorVersion() {
    return tavex::common::GetOSInformation().osVersion.majorVersion;
}

std::optional<bool> CSystemFacts::IsAdministrator() {
    return tavex::common::IsUserAdministrator();
}

}  // namespace tavex::pathwick::model
