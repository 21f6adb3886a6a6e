/*
 * texts.cpp - the list of languages and the one lookup (texts.h).
 */
#include "texts.h"

#include <stddef.h>

extern const text_table texts_en, texts_de, texts_fr, texts_es, texts_it, texts_pl, texts_ru, texts_pt;

/* English first: the fallback. One line per language. Portuguese of any
   country reads the Brazilian table. */
static const text_table *const tables[] = {
    &texts_en, &texts_de, &texts_fr, &texts_es, &texts_it, &texts_pl, &texts_ru, &texts_pt,
};
enum { TABLE_COUNT = sizeof tables / sizeof tables[0] };

static const text_table *chosen = &texts_en;

const text_table *texts_table(int i) { return i >= 0 && i < TABLE_COUNT ? tables[i] : NULL; }

const char *texts_find(const text_table *t, text_id id)
{
    for (int i = 0; t && i < t->count; i++)
        if (t->entries[i].id == id) return t->entries[i].text;
    return NULL;
}

const text_table *texts_for(unsigned langid)
{
    unsigned primary = langid & 0x3ff;
    for (int i = 0; i < TABLE_COUNT; i++)
        if (tables[i]->primary == primary) return tables[i];
    return &texts_en;
}

void texts_choose(unsigned langid) { chosen = texts_for(langid); }

int texts_english(void) { return chosen == &texts_en; }

const char *tx(text_id id)
{
    const char *t = texts_find(chosen, id);
    if (!t) t = texts_find(&texts_en, id);
    return t ? t : "";
}
