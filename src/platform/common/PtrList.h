// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

// Ordered lists of non-owning pointers; whoever adds a pointer frees what it points to.
class CPtrArrayCtrl {
public:
    int GetCount() const { return static_cast<int>(Items.size()); }
    // An index out of range gives null, which looks the same as a stored null pointer.
    void* GetAt(int i) const { return InRange(i) ? Items[static_cast<size_t>(i)] : nullptr; }
    int Add(void* p) {
        Items.push_back(p);
        return GetCount() - 1;
    }
    int SetAt(int i, void* p) {
        if (!InRange(i)) {
            return 0;
        }
        Items[static_cast<size_t>(i)] = p;
        return 1;
    }
    int InsertAt(int i, void* p) {
        // An index equal to the count is accepted and appends: with three items, 3 works and 4
        // returns 0.
        if (i < 0 || i > GetCount()) {
            return 0;
        }
        Items.insert(Items.begin() + i, p);
        return 1;
    }
    int RemoveAt(int i) {
        if (!InRange(i)) {
            return 0;
        }
        // Later items move down one place, so a forward loop that removes must look at the same
        // index again.
        Items.erase(Items.begin() + i);
        return 1;
    }
    void RemoveAll() { Items.clear(); }
    // A negative n counts as 0; cast to size_t it would become a huge size and reserve would
    // throw.
    void Reserve(int n) { Items.reserve(static_cast<size_t>(n > 0 ? n : 0)); }
    void* const* GetData() const { return Items.data(); }

private:
    bool InRange(int i) const { return i >= 0 && i < GetCount(); }
    std::vector<void*> Items;
};

class CPtrListCtrl {
public:
    int GetCount() const { return Items.GetCount(); }
    void* GetAt(int i) const { return Items.GetAt(i); }
    void AddTail(void* p) { Items.Add(p); }
    void AddHead(void* p) { Items.InsertAt(0, p); }
    int InsertAt(int i, void* p) { return Items.InsertAt(i, p); }
    int RemoveAt(int i) { return Items.RemoveAt(i); }
    // Index of p, or -1.
    int Find(const void* p) const {
        for (int i = 0; i < GetCount(); ++i) {
            if (GetAt(i) == p) {
                return i;
            }
        }
        return -1;
    }
    // An absent pointer makes Find return -1, which RemoveAt refuses with 0. Of duplicates, only
    // the first goes.
    int Remove(const void* p) { return RemoveAt(Find(p)); }
    void RemoveAll() { Items.RemoveAll(); }

private:
    CPtrArrayCtrl Items;
};
