// Tests of the texts the player reads: every language has every key once, its
// texts take the English text's values in the same order, read as UTF-8, and
// are translated; the Windows display language picks the table.
#include "texts.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// The printf conversions of a text in order, each as written ("%lu", "%-5s");
// "%%" is none. A '%' that starts no conversion ("%TEMP%" in the help, shown
// as it is) counts as what follows it, so a translation must keep it too.
std::vector<std::string> conversions(const char *t)
{
    // Each '%' is read by printf's grammar: flags, width, an optional precision, length letters,
    // then one conversion character. For "%-5s" the flags take '-', the width takes '5', there is
    // no '.' or length letter, and 's' ends it, so "%-5s" is kept.
    std::vector<std::string> out;
    for (const char *p = strchr(t, '%'); p; p = strchr(p, '%')) {
        const char *q = p + 1;
        // "%%" is skipped whole, so its second '%' cannot start a conversion of its own.
        if (*q == '%') {
            p = q + 1;
            continue;
        }
        q += strspn(q, "-+ #0");
        q += strspn(q, "0123456789*");
        if (*q == '.') q += 1 + strspn(q + 1, "0123456789*");
        q += strspn(q, "hlLqjzt");
        // A '%' at the very end takes no character; p then rests on the terminator and the next
        // strchr ends the loop.
        if (*q) q++;
        out.emplace_back(p, q);
        p = q;
    }
    return out;
}

// Sets n to the number of continuation bytes the lead byte announces and checks that each of them
// has the form 10xxxxxx. Lead bytes 0xC0 and 0xC1 are refused.
bool valid_utf8(const char *s)
{
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        int n = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || (n == 1 && *p < 0xC2)) return false;
        // A terminator inside a sequence fails the 10xxxxxx test, so a cut-off character returns
        // false before the loop reads past the end.
        for (int i = 1; i <= n; i++)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += n + 1;
    }
    return true;
}

// Collects tables until texts_table returns null, keeping their order; the tests take entry 0 as
// English.
std::vector<const text_table *> tables()
{
    std::vector<const text_table *> v;
    for (int i = 0; texts_table(i); i++) v.push_back(texts_table(i));
    return v;
}

TEST(Texts, ConversionsAreReadInOrder)
{
    EXPECT_EQ(conversions("a %s b %lu c"), (std::vector<std::string>{"%s", "%lu"}));
    EXPECT_EQ(conversions("100%% %-5s"), (std::vector<std::string>{"%-5s"}));
    EXPECT_EQ(conversions("(%TEMP%)"), (std::vector<std::string>{"%T", "%)"}));
    EXPECT_NE(conversions("%lu %s"), conversions("%s %lu"));
}

TEST(Texts, EveryTableHoldsEveryKeyOnceAndNothingElse)
{
    ASSERT_GE(tables().size(), 8u);
    EXPECT_STREQ(tables()[0]->tag, "en");
    for (const text_table *t : tables()) {
        // The id is range-checked before it indexes seen, so a stray id stops the table's check
        // instead of writing out of bounds.
        int seen[TX_COUNT] = {0};
        for (int i = 0; i < t->count; i++) {
            int id = t->entries[i].id;
            ASSERT_TRUE(id >= 0 && id < TX_COUNT) << t->tag << " entry " << i;
            seen[id]++;
            ASSERT_NE(t->entries[i].text, nullptr) << t->tag << " key " << id;
            EXPECT_NE(t->entries[i].text[0], 0) << t->tag << " key " << id;
        }
        for (int id = 0; id < TX_COUNT; id++) EXPECT_EQ(seen[id], 1) << t->tag << " key " << id;
    }
}

TEST(Texts, EveryTranslationTakesTheEnglishValuesInOrder)
{
    const text_table *en = tables()[0];
    for (const text_table *t : tables())
        for (int id = 0; id < TX_COUNT; id++) {
            // English is compared with itself too, which also checks that texts_find finds every
            // key there.
            const char *mine = texts_find(t, (text_id)id), *english = texts_find(en, (text_id)id);
            ASSERT_TRUE(mine && english);
            // Conversion lists must match in order and spelling, so "%lu %s" against "%s %lu"
            // fails.
            EXPECT_EQ(conversions(mine), conversions(english)) << t->tag << " key " << id << ": " << mine;
        }
}

TEST(Texts, EveryTextIsUtf8)
{
    for (const text_table *t : tables())
        for (int i = 0; i < t->count; i++)
            EXPECT_TRUE(valid_utf8(t->entries[i].text)) << t->tag << " key " << t->entries[i].id;
}

// What a language may write as English does: the word is the same there.
struct same_word {
    const char *tag;
    text_id id;
};
const same_word same_words[] = {
    {"de", TX_CD_LABEL}, {"es", TX_CD_LABEL}, {"it", TX_CD_LABEL}, {"pt", TX_CD_LABEL},
    {"fr", TX_IMAGE_BUTTON}, {"pl", TX_FOLDER_BUTTON},
};

TEST(Texts, EveryOtherTextIsTranslated)
{
    const text_table *en = tables()[0];
    for (const text_table *t : tables()) {
        if (t == en) continue;
        for (int id = 0; id < TX_COUNT; id++) {
            bool may = false;
            // A pair is exempt only when both the table's tag and the key match an entry of
            // same_words.
            for (const same_word &w : same_words) may = may || (strcmp(w.tag, t->tag) == 0 && w.id == id);
            if (may) continue;
            EXPECT_STRNE(texts_find(t, (text_id)id), texts_find(en, (text_id)id)) << t->tag << " key " << id;
        }
    }
}

TEST(Texts, TheDisplayLanguagePicksTheTableByItsPrimaryLanguage)
{
    // 0x0409 and 0x0809 differ only in the sublanguage bits and both expect "en"; 0x0411, 0x0405,
    // 0x0422 and 0 also expect English.
    const struct {
        unsigned langid;
        const char *tag;
    } cases[] = {
        {0x0409, "en"}, {0x0809, "en"}, {0x0407, "de"}, {0x0807, "de"}, {0x0c07, "de"}, {0x040c, "fr"},
        {0x0c0c, "fr"}, {0x0c0a, "es"}, {0x080a, "es"}, {0x0410, "it"}, {0x0415, "pl"}, {0x0419, "ru"},
        {0x0416, "pt"}, {0x0816, "pt"}, {0x0411, "en"}, {0x0405, "en"}, {0x0422, "en"}, {0, "en"},
    };
    for (const auto &c : cases) {
        const text_table *t = texts_for(c.langid);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->tag, c.tag) << std::hex << c.langid;
    }
}

TEST(Texts, TheLookupSpeaksTheChosenLanguageAndFallsBackToEnglish)
{
    // texts_choose sets what tx reads; tx(TX_COUNT), one past the last key, gives an empty string.
    // The test ends by choosing 0x0409, leaving English chosen.
    texts_choose(0x0407);
    EXPECT_STREQ(tx(TX_INSTALL_BUTTON), "Installieren");
    EXPECT_FALSE(texts_english());
    EXPECT_STREQ(tx(TX_COUNT), "");
    texts_choose(0x0411);
    EXPECT_STREQ(tx(TX_INSTALL_BUTTON), "Install");
    texts_choose(0x0419);
    EXPECT_STREQ(tx(TX_CANCEL_BUTTON), "Отмена");
    texts_choose(0x0409);
    EXPECT_STREQ(tx(TX_STOP_QUESTION), "Stop the installation?");
    EXPECT_TRUE(texts_english());
}

} // namespace
