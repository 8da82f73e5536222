// SPDX-License-Identifier: GPL-3.0-or-later
#include "textbuilder.h"

#include <algorithm>

namespace store {

namespace {

// The text buffer of the last record set released on this thread. Every scan loads a whole table
// into one large buffer; reusing it spares the system the work of handing out fresh pages for each
// dictionary of a scan over many. Only memory is kept, never text.
struct SpareText {
    QString text;
    bool alive = true;
    ~SpareText() { alive = false; }
};
thread_local SpareText t_spare;

} // namespace

TextBuilder::TextBuilder(QString &text, qsizetype expected)
    : m_text(text) {
    if (t_spare.alive && m_text.capacity() < t_spare.text.capacity())
        m_text.swap(t_spare.text);
    // Reserved, not touched: only the pages written to cost memory. Larger tables grow.
    m_text.resize(std::clamp<qsizetype>(expected, 256, qsizetype(1) << 26));
    m_data = m_text.data();
}

void TextBuilder::finish() {
    m_text.resize(m_used);
    // Give back a large unused tail, but spare the copy when little would be gained.
    if (m_text.capacity() - m_used > m_used / 4)
        m_text.squeeze();
}

void KeepSpareBuffer(QString &text) {
    // A record set released while the thread ends keeps its buffer to itself.
    if (t_spare.alive && text.capacity() > t_spare.text.capacity() && text.isDetached()) {
        text.resize(0);
        t_spare.text.swap(text);
    }
}

} // namespace store
