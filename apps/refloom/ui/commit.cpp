// The commit's reckoning: the record editor's own rows against the stored
// entry, and the entry they make.
#include <algorithm>

#include "bib_internal.h"
#include "refloom_ui.h"

CommitPlan Plan_Commit(const Record_Struct *old, const std::vector<CommitRow> &own) {
  CommitPlan plan;
  // Each stored field answers one row: an entry may hold a name twice.
  std::vector<bool> used((size_t)old->Count, false);
  for (const CommitRow &r : own) {
    int32_t field = Add_Field(r.name.c_str());
    if (field < 0) {
      plan.full_table = r.name;
      return plan;
    }
    // The stored field of that name that the row still shows, else the
    // first of that name not answered yet. A row that shows the stored
    // value keeps the stored bytes: the display is no faithful way back
    // for every byte (0xAB shows as the mark of a macro reference).
    int32_t same = -1, first = -1;
    for (int32_t i = 0; i < old->Count && same < 0; i++) {
      if (used[(size_t)i] || old->Fields[i].Field != field) continue;
      if (first < 0) first = i;
      if (r.text == CP_Text(old->Fields[i].Value)) same = i;
    }
    int32_t match = same >= 0 ? same : first;
    CommitPlan::Row row = {field, r.text, std::string(), same >= 0};
    if (match >= 0) used[(size_t)match] = true;
    if (row.kept)
      row.value = old->Fields[same].Value;
    else if (match >= 0)
      plan.modified++;
    else
      plan.added++;
    plan.rows.push_back(row);
  }
  // Fields past the sixteenth have no row: they stay and count as nothing.
  plan.removed = std::min((int32_t)ROWS, old->Count) - (int)plan.rows.size() + plan.added;
  return plan;
}

Record_Struct *Build_Committed(const Record_Struct *old, const CommitPlan &plan, int32_t type) {
  int32_t count = (int32_t)plan.rows.size() + std::max(0, old->Count - (int32_t)ROWS);
  Record_Struct *entry = bib_new_record(count);
  if (!entry) return nullptr;
  entry->Type = type;
  int32_t n = 0;
  bool ok = (entry->Key = bib_strdup(old->Key)) != nullptr;
  for (size_t i = 0; ok && i < plan.rows.size(); i++, n++) {
    entry->Fields[n].Field = plan.rows[i].field;
    ok = (entry->Fields[n].Value = bib_strdup(plan.rows[i].value.c_str())) != nullptr;
  }
  for (int32_t i = ROWS; ok && i < old->Count; i++, n++) {
    entry->Fields[n].Field = old->Fields[i].Field;
    ok = (entry->Fields[n].Value = bib_strdup(old->Fields[i].Value)) != nullptr;
  }
  if (!ok) {
    entry->Count = n;
    Free_Entry(entry);
    return nullptr;
  }
  return entry;
}
