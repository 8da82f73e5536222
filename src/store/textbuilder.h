// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inside the store only: the text of a record set's cells, collected into one buffer as the engine
// hands them over.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store {

// Collects the text of all cells in one QString. It grows in large steps without initialising the
// new characters, and takes its final size once at the end.
class TextBuilder {
public:
    // Takes over the spare buffer of this thread when it is larger, and reserves room for about
    // `expected` characters.
    TextBuilder(QString &text, qsizetype expected);
    qsizetype size() const { return m_used; }

    // Plain ASCII, most of every dictionary, is widened directly; the rest goes through Qt's
    // decoder.
    void appendUtf8(const char *text, int bytes) {
        if (m_used + bytes > m_text.size()) {
            m_text.resize(std::max<qsizetype>(m_used + bytes, m_text.size() * 2));
            m_data = m_text.data();
        }
        QChar *out = m_data + m_used;
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= bytes; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            if (_mm_movemask_epi8(chunk) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
        }
        if (i + 8 <= bytes) {
            const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + i));
            if (_mm_movemask_epi8(chunk) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(chunk, zero));
                i += 8;
            }
        }
#endif
        for (; i < bytes; ++i) {
            const uchar c = uchar(text[i]);
            if (c >= 0x80)
                break;
            out[i] = QChar(c);
        }
        if (i == bytes) {
            m_used += bytes;
            return;
        }
        // Without ConvertInitialBom the decoder takes a U+FEFF at the start of its input for a
        // byte-order mark and drops it: here that start is wherever the ASCII run ended.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        m_used = decoder.appendToBuffer(out + i, QByteArrayView(text + i, bytes - i)) - m_data;
    }

    // Gives the text its final size.
    void finish();

private:
    QString &m_text;
    QChar *m_data = nullptr;
    qsizetype m_used = 0;
};

// Keeps the buffer of a record set that is released, when it is larger than the one this thread
// keeps already, for the next TextBuilder on the thread. The text is dropped; only memory is kept.
void KeepSpareBuffer(QString &text);

} // namespace store
