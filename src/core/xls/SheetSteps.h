#pragma once

#include "core/Expected.h"
#include "core/xls/BiffWriter.h"

#include <optional>

namespace zel {

// The steps of writing one sheet: the first failure is kept and stops what
// follows, and the sheet is ended whatever happened, so a caller that keeps
// the file still has a whole sheet.
class SheetSteps
{
public:
    explicit SheetSteps(BiffWriter& writer) : m_writer(writer) {}

    // True while every step so far went well.
    bool keep(const Expected<void>& step)
    {
        if (!step && !m_firstError)
            m_firstError = step.error();
        return step.ok();
    }

    // The records every sheet opens with.
    bool begin()
    {
        return keep(m_writer.WriteBofRecord(0)) &&
               keep(m_writer.WriteCodePageRecord(kSheetCodePage));
    }

    // Ends the sheet and gives the first failure, if any.
    Expected<void> end()
    {
        keep(m_writer.WriteEofRecord());
        keep(m_writer.flush());
        if (m_firstError)
            return *m_firstError;
        return {};
    }

private:
    BiffWriter& m_writer;
    std::optional<Error> m_firstError;
};

} // namespace zel
