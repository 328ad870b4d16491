// The built-in (Hungarian) texts. Blanks at either end of a text belong to it:
// callers join texts to names and values without adding their own.
#include "core/texttables.h"

#include <iterator>

namespace sirmon {

// Holds one text per message number, from 0 up to MessageCount. resetTextTables puts the built-in
// texts in. loadMessageTexts (startup) later replaces each number from 1 up with the language
// file's key of the same number, keeping the built-in text where the file has none. Entry 0 is
// never read from a file and stays the empty built-in text. Numbers that share a built-in text,
// such as 65 and 83, are still separate keys of the language file.
MessageTexts MessageTable;
// Its size must equal that of kRhythm: fill takes its size from both arguments, so a table and its
// text array of different lengths do not compile.
std::array<QString, 40> RhythmTexts;
// Filled from kDepol; entry 0 is the "BAD IDX" text, so a diagnosis number is used as the index as
// it stands.
std::array<QString, 50> DepolTexts;
// Filled from kRepol; entry 49 is set apart from the statements, with empty entries between them.
std::array<QString, 50> RepolTexts;
// Sparse: only the slots named in kQuestionnaire get a text, the other slots of the 97 are empty
// strings after each reset.
std::array<QString, 97> QuestionnaireTexts;
// Entry 0 and the last two entries are empty, so a reason number 0, 11 or 12 yields an empty text.
std::array<QString, 13> StopReasonTexts;
// Thirteen entries so that a month number 1..12 indexes it directly; entry 0 is empty.
std::array<QString, 13> ShortMonthNames;
std::array<QString, 13> LongMonthNames;
// Eight entries: a day number 1..7, Sunday being 1, indexes it directly; entry 0 is empty.
std::array<QString, 8> ShortDayNames;
std::array<QString, 8> LongDayNames;
// Entries 5 and 6 carry %1 and %2 placeholders, so a caller must fill both before showing them.
// Entry 0 is empty and stands for no refusal text.
UpdateRefusalTexts UpdateRefusalTable;

// Constant, so resetTextTables never touches these four names; they are indexed 0 to 3.
const std::array<QString, 4> RecordLengthNames = {QStringLiteral("16sec"), QStringLiteral("1min"),
                                                  QStringLiteral("2min"), QStringLiteral("3min")};
// Comma-separated numbers with no blanks, kept as text rather than as a list of integers.
const QString RawRecordKinds = QStringLiteral("5,25,26,29,23,24,27,28");
// Shares no number with RawRecordKinds, so a kind appears in exactly one of the two lists.
const QString AnalysedRecordKinds = QStringLiteral("1,2,3,4,6,7,10,11,12,13,14,15,18,19,20,21");

namespace {

// Pairs a slot with its text for a table where most slots stay empty. For kQuestionnaire each
// index must be below 97, since resetTextTables stores through std::array's unchecked operator[].
struct IndexedText {
    // The slot of QuestionnaireTexts that receives the text; in kQuestionnaire groups use the tens
    // (10, 20, 30 …), and their lines follow at the next numbers.
    int index;
    // UTF-8 text, converted by QString::fromUtf8 when the table is filled.
    const char *text;
};

// Dialog and caption texts by the number the language file uses; 186 has none.
const char *const kMessages[MessageCount + 1] = {
    /*   0 */ "",
    /*   1 */ "Hibás file, nem VISTU programmodul!",
    /*   2 */ "Hiba a file betöltése közben!",
    /*   3 */ "Hiba a file letöltése közben!",
    /*   4 */ "Hibás égető parancs jött",
    /*   5 */ "Bejövő memória csm error",
    /*   6 */ "Tiltott memórialap",
    /*   7 */ "Flash memória csm error",
    /*   8 */ "Flash programozási hiba(offline?)",
    /*   9 */ "Kapcsolat hiba",
    /*  10 */ "Ez a rekord nem módosítható",
    /*  11 */ "Nincs elég memória a feladat végrehajtásához!",
    /*  12 */ "Vistu kapcsolat megszakadt, a tevékenység nem folytatható!",
    /*  13 */ "Valóban törli a Vistu tartalmát?",
    /*  14 */ "Valóban kikapcsolja a Vistu-t?",
    /*  15 */ "Valóban kilép?",
    /*  16 */ "A nevet ki kell tölteni!",
    /*  17 */ "A becenevet ki kell tölteni!",
    /*  18 */ "Az anyja nevét ki kell tölteni!",
    /*  19 */ "Vistu nem üres! Folytatja?",
    /*  20 */ "Már van ilyen nevű páciens!",
    /*  21 */ "A készülék profile már foglalt!",
    /*  22 */ "Kitöltetlen kötelező mező!!!",
    /*  23 */ "Hibás adatok",
    /*  24 */ "Valóban visszavonhatatlanul törli a kijelölt",
    /*  25 */ "páciens minden adatát?",
    /*  26 */ "Valóban visszavonhatatlanul törli a páciens kijelölt",
    /*  27 */ " adatát?",
    /*  28 */ "Hiba az adatok kiírása közben!",
    /*  29 */ "EKG Adat nem található az adatok kiírása közben!",
    /*  30 */ "Túl sok kijelölt felvétel (max 5)!",
    /*  31 */ "Túl sok kijelölt felvétel (max 1) 5s EKG megjelenítés esetén!",
    /*  32 */ "EKG adat nem található!",
    /*  33 */ "Nincs kijelölt páciens!",
    /*  34 */ "Nincs letöltendő felvétel!",
    /*  35 */ "Letöltendő felvételek száma hibás!",
    /*  36 */ "Hibás analízis!",
    /*  37 */ "Hibás VISTU programfile!",
    /*  38 */ "Nincs ilyen páciens!",
    /*  39 */ "Adatgyüjtés folyamatban...(12 sec)",
    /*  40 */ "Ismeretlen",
    /*  41 */ "Vistu törlése...",
    /*  42 */ "Referencia visszaírása...",
    /*  43 */ "Referencia visszaírása, 2. felhasználó...",
    /*  44 */ "Vistu törlése sikertelen!",
    /*  45 */ "Letöltés hiba miatt leállt!",
    /*  46 */ "Vistu üres!",
    /*  47 */ "Felvételek törölve",
    /*  48 */ "Felvételek törlése sikertelen",
    /*  49 */ "Kérem jelöljön ki felvételeket!",
    /*  50 */ "Biztos benne?",
    /*  51 */ "Túl sok kijelölt felvétel (max 1)!",
    /*  52 */ "Nem referencia a kijelölt felvétel!",
    /*  53 */ "Referencia letöltése sikeresen befejeződött!",
    /*  54 */ "Referencia letöltése sikertelen?!",
    /*  55 */ "Kapcsolja be a Vistu-t és ellenőrizze a referencia meglétét!",
    /*  56 */ "Ez a gép túl lassú a program futtatásához!",
    /*  57 */ "Válassza ki a kívánt referenciát",
    /*  58 */ "Vistu nem üres, második felhasználó?",
    /*  59 */ "Vistu nem üres, felülírja a tartalmát?",
    /*  60 */ "Csatlakoztassa az infrát a PC-re, helyezze elé a Vistut, kapcsolja be és hozza \"Vistu online\" állapotba!",
    /*  61 */ "Vistu-t nem találom !!!",
    /*  62 */ "A kért görbeszám nem ábrázolható teljes mértékben! Folytatja?",
    /*  63 */ "Analizis start, kb 10 sec",
    /*  64 */ "Név:",
    /*  65 */ "Sz.dátum:",
    /*  66 */ "EKGdátum:",
    /*  67 */ "Orvos:",
    /*  68 */ "Anamnézis :",
    /*  69 */ "Ritmus:",
    /*  70 */ "Depolarizáció:",
    /*  71 */ "Repolarizáció:",
    /*  72 */ "Orvosi vélemény:",
    /*  73 */ "Dátum     :",
    /*  74 */ "Név       :",
    /*  75 */ "EKG dátum :",
    /*  76 */ "Ritmus diagnózisok",
    /*  77 */ "Depolarizáció diagnózisok",
    /*  78 */ "Repolarizáció diagnózisok",
    /*  79 */ "Sárga alarmok száma",
    /*  80 */ "Piros alarmok száma",
    /*  81 */ "A felvétel sikeresen befejeződött!",
    /*  82 */ "A felvétel SIKERTELEN!!!",
    /*  83 */ "Sz.dátum:",
    /*  84 */ "EKGdátum:",
    /*  85 */ "Címe :",
    /*  86 */ "Amplitúdók [mV]",
    /*  87 */ "Idők [msec]",
    /*  88 */ "Referencia elfogadva",
    /*  89 */ "Referencia NINCS elfogadva, Vistu nem üres!?",
    /*  90 */ "Referencia NINCS elfogadva",
    /*  91 */ "Felvétel tárolva!",
    /*  92 */ "Referencia",
    /*  93 */ "nincs tárolva! Valóban kilép?",
    /*  94 */ "Otthoni",
    /*  95 */ "Labor",
    /*  96 */ "Programozás indítása",
    /*  97 */ "OFFLINE-ba kapcsolás",
    /*  98 */ "Várakozás az égetés végére",
    /*  99 */ "Programozás 2. kísérlet",
    /* 100 */ "Az égetés sikeresen befejeződött!",
    /* 101 */ "Nincs betöltött frissítőfile!",
    /* 102 */ "Vistu online teszt",
    /* 103 */ "Modul égetése...",
    /* 104 */ "Letöltés:",
    /* 105 */ "Modul programozása OK",
    /* 106 */ "Modul programozása HIBÁS",
    /* 107 */ "Ideiglenes file létrehozása sikertelen!",
    /* 108 */ "Hiba az ideiglenes file írása közben!",
    /* 109 */ "Hiba az ideiglenes file tömörítése közben!",
    /* 110 */ "Kérem a következő lemezt!",
    /* 111 */ "Nincs elég szabad hely a lemezen, cserélje ki!",
    /* 112 */ "Hiba az import file megnyitásakor!",
    /* 113 */ "Hiba a file kitömörítése közben!",
    /* 114 */ "Ez nem vistu export file!",
    /* 115 */ "Ilyen nevű+anyja nevű páciens már van, a név mögé @dátumot@ írtam!",
    /* 116 */ "Kész",
    /* 117 */ "Feloldhatatlan kulcsütközés vagy felhasználói megszakítás!",
    /* 118 */ "Hiba az adatok importálása közben!",
    /* 119 */ "Panaszok:",
    /* 120 */ "Realtime EKG (Referencia):",
    /* 121 */ "Realtime EKG (PC):",
    /* 122 */ "Kapcsolja be a Vistu-t es helyezze online-ba. Kész?",
    /* 123 */ "Vistu nem üres, kérem a felvételek bejátszását!",
    /* 124 */ "EKG Start:",
    /* 125 */ "Nyers EKG tárolás",
    /* 126 */ "Hiba a COM port megnyitása folyamán",
    /* 127 */ "File letöltés sikeres, nézze meg a Vistu-n az eredményt",
    /* 128 */ "Adatgyüjtés folyamatban...(~16 sec)",
    /* 129 */ "Analizis start, ~6 sec",
    /* 130 */ "2 sec nyers EKG",
    /* 131 */ "Vistu már fut!!!",
    /* 132 */ "EKG átvitel. Páciens: ",
    /* 133 */ "Hibás indítás - túl sok paraméter!",
    /* 134 */ "Hibás paraméter!",
    /* 135 */ "A beállított GDT könyvtár nem található vagy üres!",
    /* 136 */ "A készüléken jelenítse meg a felvételt!",
    /* 137 */ "GDT: Érvénytelen file-formátum",
    /* 138 */ "GDT: Hiba a file olvasása közben!",
    /* 139 */ "GDT egyéb hiba",
    /* 140 */ "GDT: Patient id is empty or missing",
    /* 141 */ "GDT: Name is empty or missing!",
    /* 142 */ "Vistu offline?",
    /* 143 */ "GDT: error writing output",
    /* 144 */ "GDT: csak olvasható az adatbázis!",
    /* 145 */ "GDT: a felvételt egy másik felhasználó zárolta!",
    /* 146 */ "GDT: a felvételt egy másik felhasználó módosította!",
    /* 147 */ "GDT: Válasz írása?",
    /* 148 */ "4 sec nyers EKG",
    /* 149 */ "Valóban betölti az adatokat? File :",
    /* 150 */ "Nincs új felvétel!",
    /* 151 */ "Ellenőrizze a Vistu-t! Kapcsolja ki manuálisan, ha szükséges.",
    /* 152 */ "Nem Vistu ERGO!",
    /* 153 */ "Mérés tárolása? ",
    /* 154 */ "Terhelés indul!",
    /* 155 */ "Recovery idő letelt!",
    /* 156 */ "[perc]",
    /* 157 */ "Ergométer nincs csatlakoztatva!",
    /* 158 */ "Memória megtelt! A mérés leállítva!",
    /* 159 */ "A cél szívfrekvenciát ki kell tölteni (220-életkor)!",
    /* 160 */ "A maximális terhelés kisebb a kezdetinél!",
    /* 161 */ "Az intervallum hossza nem lehet 0 vagy negatív!",
    /* 162 */ "A vérnyomásmérés gyakorisága minimum 60sec legyen!",
    /* 163 */ "Vérnyomásmérés folyamatban!",
    /* 164 */ "HR% (cél)",
    /* 165 */ "HR% (nyugalmi)",
    /* 166 */ "Offline EKG (nyers): ",
    /* 167 */ "Ergometria eredmények: ",
    /* 168 */ "Elvárt HR",
    /* 169 */ "Max HR",
    /* 170 */ "Maximális terhelés",
    /* 171 */ "Recovery kezdete",
    /* 172 */ "Visszaállási HR",
    /* 173 */ "Visszaállás ideje",
    /* 174 */ "Terhelési program",
    /* 175 */ "Sikertelen vérnyomásmérés! Folytatja?",
    /* 176 */ "Szűrő:",
    /* 177 */ "A program neve nem lehet üres!",
    /* 178 */ "A program már létezik! Felülírja?",
    /* 179 */ "Szerver módban a szerver URL-t ki kell tölteni!",
    /* 180 */ "Vistu-k keresése",
    /* 181 */ "Új verzió áll rendelkezésre, frissít?",
    /* 182 */ "Hiba a program frissítése során, régi verzió megtartva.",
    /* 183 */ "Programfrissés sikeres, program újraindítása következik...",
    /* 184 */ "Jelöljön ki diagnózist!",
    /* 185 */ "Vélemény szerkesztése folyamatban! Rögzíti a változtatásokat?",
    /* 186 */ "",
    /* 187 */ "A szűrés miatt a páciens nem látható! Megszünteti a szűrést?",
    /* 188 */ "Akt. panasz:",
    /* 189 */ "Gyógyszer:",
    /* 190 */ "Sportág:",
    /* 191 */ "óra/hét",
    /* 192 */ "Ritmus:",
    /* 193 */ "Depol.:",
    /* 194 */ "Repol.:",
    /* 195 */ "Szívbetegség diagn.:",
    /* 196 */ "Szívbetegség diagn.:",
    /* 197 */ "Szívműk.re utaló panasz:",
    /* 198 */ "Egyéb szívműk-re utaló panasz:",
    /* 199 */ "Egyéni 2:",
    /* 200 */ "A szűrés miatt lehet, hogy nem minden adat kerül exportálásra! Folytatja?",
    /* 201 */ "Megerősítés",
    /* 202 */ "Információ",
    /* 203 */ "Figyelmeztetés",
    /* 204 */ "Hiba",
    /* 205 */ "Érvénytelen dátum:",
    /* 206 */ "Írja be így:",
    /* 207 */ "A paramétertáblázat mentve:",
    /* 208 */ "A paramétertáblázat mentése sikertelen:",
    /* 209 */ "Az ST lista mentve:",
    /* 210 */ "Az ST lista mentése sikertelen:",
    /* 211 */ "Az importból tárolva: %1 páciens, %2 felvétel",
    /* 212 */ "Már tárolva volt, változatlan: %1 felvétel",
};

// Rhythm statements, [ri_diag].
const char *const kRhythm[40] = {
    /*   0 */ "ZAJOS JEL! Dg. Ellenőrizendő!",
    /*   1 */ "SINUS RITMUS",
    /*   2 */ "SINUS TACHIKARDIA",
    /*   3 */ "SINUS RITMUS, PITVARI ES (ARITMIA?)",
    /*   4 */ "EXTRÉM TACHIKARDIA, NORMÁL QRSd",
    /*   5 */ "SZABÁLYOS R-R",
    /*   6 */ "PITVARI FLUTTERN VAGY FIBRILLÁCIÓ",
    /*   7 */ "PITVARFIBRILLÁCIÓ",
    /*   8 */ "PITVARFIBRILLÁCIÓ ÉS TACHIKARDIA",
    /*   9 */ "PITVARFIBRILLÁCIÓ ÉS BRADIKARDIA",
    /*  10 */ "SUPRAVENTRIKULARIS TACHIKARDIA ROHAM",
    /*  11 */ "KAMRAI EXTRASYSTOLE",
    /*  12 */ "BIGEMINIA",
    /*  13 */ "TÖBBGÓCÚ KAMRAI ES",
    /*  14 */ "KAMRAI ES SOROZAT",
    /*  15 */ "KAMRAI TACHIKARDIA",
    /*  16 */ "KAMRAI TACHIKARDIA, ES FORMA",
    /*  17 */ "EXTRÉM TC, SZÉLES QRS",
    /*  18 */ "KORAI KAMRAI ES (R on T)",
    /*  19 */ "SINUS BRADIKARDIA",
    /*  20 */ "KORONAROSINUS RITMUS",
    /*  21 */ "NODALIS RITMUS",
    /*  22 */ "ELSOFOKÚ AV BLOKK",
    /*  23 */ "LEHETSÉGES HARMADFOKÚ AV BLOKK",
    /*  24 */ "HARMADFOKÚ AV BLOKK",
    /*  25 */ "VÁLTOZÓ R-R",
    /*  26 */ "VÁLTOZÓ QRS FORMA",
    /*  27 */ "ALACSONY SZÍVFREKVENCIA",
    /*  28 */ "MAGAS SZÍVFREKVENCIA",
    /*  29 */ "RÖVID PQ",
    /*  30 */ "HOSSZÚ PQ",
    /*  31 */ "KÉRDÉSES P HULLÁM",
    /*  32 */ "P HULLÁM NEM DETEKTÁLHATÓ",
    /*  33 */ "ELTÉRO FORMÁJÚ QRS-EK, SZABÁLYOS R-R",
    /*  34 */ "VÁLTAKOZÓ KAMRAI VEZETÉSI ZAVAR",
    /*  35 */ "SINUS RITMUS, KAMRAI ES?",
    /*  36 */ "MEGNYÚLT R-R",
    /*  37 */ "SINUS ARITMIA",
    /*  38 */ "PACEMAKER",
    /*  39 */ "",
};

// Depolarisation statements, [qi_diag].
const char *const kDepol[50] = {
    /*   0 */ "BAD IDX",
    /*   1 */ "NORMÁL DEPOLARIZÁCIÓ",
    /*   2 */ "BALKAMRA HIPERTRÓFIA",
    /*   3 */ "BALKAMRA HIPERTRÓFIA?",
    /*   4 */ "JOBBKAMRA HIPERTRÓFIA",
    /*   5 */ "JOBBKAMRA HIPERTRÓFIA?",
    /*   6 */ "MAGAS POTENCIÁLOK",
    /*   7 */ "BALELSO HEMIBLOKK",
    /*   8 */ "KAMRAI VEZETÉSI ZAVAR",
    /*   9 */ "INKOMPLETT KAMRAI VEZETÉSI ZAVAR",
    /*  10 */ "INKOMPLETT JOBBSZÁRBLOKK",
    /*  11 */ "BAL TAWARASZÁR BLOKK, I TIPUS",
    /*  12 */ "JOBB TAWARASZÁR BLOKK, I TIPUS",
    /*  13 */ "BAL TAWARASZÁR BLOKK, II TIPUS",
    /*  14 */ "JOBB TAWARASZÁR BLOKK, II TIPUS",
    /*  15 */ "KAMRAI PREEXCITACIÓ (WPW)",
    /*  16 */ "INFERIOR MI? (KÓROS Q:II,III vagy aVF)",
    /*  17 */ "AKUT INFERIOR MI",
    /*  18 */ "ÚJABB INFERIOR MI",
    /*  19 */ "RÉGI INFERIOR MI",
    /*  20 */ "AKUT INFERIOR MI LEHETSÉGES",
    /*  21 */ "KÓROS Q AZ INFERIOR ELV-BEN (INF.MI?)",
    /*  22 */ "",
    /*  23 */ "",
    /*  24 */ "LATERALIS MI? (KÓROS Q:I,aVL VAGY V5)",
    /*  25 */ "AKUT LATERALIS MI",
    /*  26 */ "ÚJABB LATERALIS MI",
    /*  27 */ "RÉGI LATERALISMI",
    /*  28 */ "AKUT LATERALIS MI LEHETSÉGES",
    /*  29 */ "KÓROS Q A LATERAL ELV-BEN (LAT MI?)",
    /*  30 */ "KÓROS Q A V2-BEN (ANTEROSEPTAL MI?)",
    /*  31 */ "KÓROS Rs a V2-BEN (ANTEROSEPTAL MI?)",
    /*  32 */ "AKUT ANTERIOR MI",
    /*  33 */ "ÚJABB ANTERIOR MI",
    /*  34 */ "RÉGI ANTERIOR MI",
    /*  35 */ "KÓROS Q AZ I. ELVEZETÉSBEN",
    /*  36 */ "KÓROS Q A II. ELVEZETÉSBEN",
    /*  37 */ "KÓROS Q A III. ELVEZETÉSBEN",
    /*  38 */ "KÓROS Q AZ aVF ELVEZETÉSBEN",
    /*  39 */ "KÓROS Q AZ aVL ELVEZETÉSBEN",
    /*  40 */ "KÓROS Q A V5 ELVEZETÉSBEN",
    /*  41 */ "KÓROS Q A II. ÉS aVF ELVEZETÉSBEN",
    /*  42 */ "KÓROS Q A V2 ELVEZETÉSBEN",
    /*  43 */ "KÓROS rS A V2 ELVEZETÉSBEN",
    /*  44 */ "ENYHÉN KISZÉLESEDETT QRS",
    /*  45 */ "KAMRAI VEZETÉSI ZAVAR",
    /*  46 */ "",
    /*  47 */ "",
    /*  48 */ "",
    /*  49 */ "",
};

// Repolarisation statements, [ti_diag]; 49 is the doctor's confirmation.
const char *const kRepol[50] = {
    /*   0 */ "BAD IDX",
    /*   1 */ "NORMÁL REPOLARIZÁCIÓ",
    /*   2 */ "INFERIOR ISCHAEMIA (ST ELEVÁCIÓ)",
    /*   3 */ "INFERIOR ISCHAEMIA (ST DEPRESSZIÓ)",
    /*   4 */ "INFERIOR ISCHAEMIA (MAGAS T)",
    /*   5 */ "INFERIOR ISCHAEMIA (NEGATÍV T)",
    /*   6 */ "LATERALIS ISCHAEMIA (ST ELEVACIÓ)",
    /*   7 */ "LATERALIS ISCHAEMIA (ST DEPRESSZIÓ)",
    /*   8 */ "LATERALIS ISCHAEMIA (MAGAS T)",
    /*   9 */ "LATERALIS ISCHAEMIA (NEGATÍV T)",
    /*  10 */ "ANTEROSEPTALIS ISCHAEMIA (ST ELEVACÓ)",
    /*  11 */ "ANTEROSEPTALIS ISCHAEMIA (ST DEPRESSZIÓ)",
    /*  12 */ "ANTEROSEPTALIS ISCHAEMIA (NEGATÍV T)",
    /*  13 */ "SZIGNIFIKÁNS ST ELEVÁCIÓ: I.",
    /*  14 */ "SZIGNIFIKÁNS ST DEPRESSZIÓ: I.",
    /*  15 */ "NEGATÍV T HULLÁM: I.",
    /*  16 */ "SZIGNIFIKÁNS ST ELEVÁCIÓ: II.",
    /*  17 */ "SZIGNIFIKÁNS ST DEPRESSZIÓ: II.",
    /*  18 */ "NEGATÍV T HULLÁM: II.",
    /*  19 */ "SZIGNIFIKÁNS ST ELEVÁCIÓ: III.",
    /*  20 */ "SZIGNIFIKÁNS ST DEPRESSZIÓ: III.",
    /*  21 */ "NEGATÍV T HULLÁM: III.",
    /*  22 */ "SZIGNIFIKÁNS ST ELEVÁCIÓ: aVL",
    /*  23 */ "SZIGNIFIKÁNS ST DEPRESSZIÓ: aVL",
    /*  24 */ "NEGATÍV T HULLÁM: aVL",
    /*  25 */ "SZIGNIFIKÁNS ST ELEVÁCIÓ: aVF",
    /*  26 */ "SZIGNIFIKÁNS ST DEPRESSZIÓ: aVF",
    /*  27 */ "NEGATÍV T HULLÁM: aVF",
    /*  28 */ "SZIGNIFIKÁNS ST ELEVÁCIÓ: V2",
    /*  29 */ "SZIGNIFIKÁNS ST DEPRESSZIÓ: V2",
    /*  30 */ "NEGATÍV T HULLÁM: V2",
    /*  31 */ "SZIGNIFIKÁNS ST ELEVÁCIÓ: V5",
    /*  32 */ "SZIGNIFIKÁNS ST DEPRESSZIÓ: V5",
    /*  33 */ "NEGATÍV T HULLÁM: V5",
    /*  34 */ "MÁSODLAGOS ST-T VÁLTOZÁS(OK)",
    /*  35 */ "ALACSONY T AMPLITÚDÓ(K)",
    /*  36 */ "NEM-SPECIFIKUS T VÁLTOZÁS: MAGAS T",
    /*  37 */ "KRÓNIKUS ISCHAEMIA:LAPOS NEG. T",
    /*  38 */ "",
    /*  39 */ "",
    /*  40 */ "",
    /*  41 */ "",
    /*  42 */ "",
    /*  43 */ "",
    /*  44 */ "",
    /*  45 */ "",
    /*  46 */ "",
    /*  47 */ "",
    /*  48 */ "",
    /*  49 */ "ORVOS ÁLTAL ELLENŐRIZVE",
};

// Questionnaire lines, [Kerdoiv]; every line not listed is empty. A group heading
// starts on a new line of its own.
const IndexedText kQuestionnaire[] = {
    {10, "\r\nFájdalom"},
    {11, "  Fájdalom helye: bal mellkasban"},
    {12, "  Fájdalom helye: mellkas közepén"},
    {13, "  Fájdalom helye: nyakban"},
    {14, "  Fájdalom helye: balkarban"},
    {20, "  Fájdalom jellege: folyamatos"},
    {21, "  Fájdalom jellege: hullámzó"},
    {22, "  Fájdalom jellege: pillanatszerű"},
    {30, "\r\nNehéz légzés"},
    {31, "  Nehéz légzés belégzéskor"},
    {32, "  Nehéz légzés kilégzéskor"},
    {33, "  Folyamatos légszomj"},
    {40, "\r\nMegváltozott szívdobogás"},
    {41, "  Gyors szabályos szívdobogás"},
    {42, "  Gyors rendetlen szívdobogás"},
    {43, "  Szívdobogás kihagyás érzése"},
    {44, "  Erőteljes szívdobogás"},
    {50, "\r\nKözérzeti panaszok"},
    {51, "  Hideg verejték"},
    {52, "  Szédülés"},
    {53, "  Hányinger"},
    {54, "  Vizelési inger"},
};

// Reasons for ending a stress test, [RecTxt].
const char *const kStopReasons[13] = {
    /*   0 */ "",
    /*   1 */ "mellkasi fájdalom",
    /*   2 */ "szédülés",
    /*   3 */ "nehézlégzés",
    /*   4 */ "EKG változás",
    /*   5 */ "arritmia",
    /*   6 */ "elfáradás",
    /*   7 */ "cél szívfrekvencia elérése",
    /*   8 */ "vérnyomás viselkedés",
    /*   9 */ "szívfrekvencia csökkenés a terhelés alatt",
    /*  10 */ "vérnyomás csökkenés",
    /*  11 */ "",
    /*  12 */ "",
};

// Month names, January at 1.
const char *const kShortMonths[13] = {
    /*   0 */ "",
    /*   1 */ "Jan",
    /*   2 */ "Feb",
    /*   3 */ "Már",
    /*   4 */ "Ápr",
    /*   5 */ "Máj",
    /*   6 */ "Jún",
    /*   7 */ "Júl",
    /*   8 */ "Aug",
    /*   9 */ "Szep",
    /*  10 */ "Okt",
    /*  11 */ "Nov",
    /*  12 */ "Dec",
};

// Same layout as kShortMonths: entry 0 empty, January at 1, so both month tables take the same
// month number.
const char *const kLongMonths[13] = {
    /*   0 */ "",
    /*   1 */ "Január",
    /*   2 */ "Február",
    /*   3 */ "Március",
    /*   4 */ "Április",
    /*   5 */ "Május",
    /*   6 */ "Június",
    /*   7 */ "Július",
    /*   8 */ "Augusztus",
    /*   9 */ "Szeptember",
    /*  10 */ "Október",
    /*  11 */ "November",
    /*  12 */ "December",
};

// Day names, Sunday at 1.
const char *const kShortDays[8] = {
    /*   0 */ "",
    /*   1 */ "Vas",
    /*   2 */ "Hét",
    /*   3 */ "Ked",
    /*   4 */ "Sze",
    /*   5 */ "Csü",
    /*   6 */ "Pén",
    /*   7 */ "Szo",
};

// Same layout as kShortDays: entry 0 empty, Sunday at 1.
const char *const kLongDays[8] = {
    /*   0 */ "",
    /*   1 */ "Vasárnap",
    /*   2 */ "Hétfő",
    /*   3 */ "Kedd",
    /*   4 */ "Szerda",
    /*   5 */ "Csütörtök",
    /*   6 */ "Péntek",
    /*   7 */ "Szombat",
};

// UpdateRefusalCount + 1 entries so that refusal number n sits at index n and 0 means none. Texts
// 5 and 6 take two values through %1 and %2, in that order.
const char *const kUpdateRefusals[UpdateRefusalCount + 1] = {
    /*   0 */ "",
    /*   1 */ "nincs beállítva a frissítés kulcsa",
    /*   2 */ "hiányzik a program aláírása",
    /*   3 */ "a program aláírása nem egyezik",
    /*   4 */ "a letöltött program nem nevezi meg a verzióját",
    /*   5 */ "a letöltött program %1 verziójú, nem a felajánlott %2",
    /*   6 */ "a(z) %1 verzió nem újabb a futó %2 verziónál",
};

// N is deduced from both the std::array and the C array, so the two must have the same length or
// the call does not compile; this keeps every built-in table the size its global declares.
template <std::size_t N>
void fill(std::array<QString, N> &table, const char *const (&texts)[N])
{
    // Copies every slot, 0 included, so a reset overwrites any text a language file or other code
    // put in.
    for (std::size_t i = 0; i < N; ++i)
        table[i] = QString::fromUtf8(texts[i]);
}

} // namespace

// Brings every translatable table back to the built-in texts, discarding anything loaded since.
// resetDateFormatsAndNameTables calls it before readEarlySettings and loadMessageTexts, so those
// must come after it or their texts are lost.
void resetTextTables()
{
    // Replaces all message texts, including any read from a language file earlier;
    // loadMessageTexts has to run again to restore them.
    fill(MessageTable, kMessages);
    fill(RhythmTexts, kRhythm);
    fill(DepolTexts, kDepol);
    fill(RepolTexts, kRepol);
    // Empties every slot first, because the indexed list below sets only some of them; without
    // this, a slot written by other code since the last reset would keep its text.
    QuestionnaireTexts.fill(QString());
    // Later entries of kQuestionnaire win if an index were listed twice; each group heading starts
    // with "\r\n" and each item with two blanks, so joining the lines needs no added separators.
    for (const IndexedText &line : kQuestionnaire)
        QuestionnaireTexts[std::size_t(line.index)] = QString::fromUtf8(line.text);
    // The remaining tables are full arrays like the first four, filled slot by slot.
    fill(StopReasonTexts, kStopReasons);
    fill(ShortMonthNames, kShortMonths);
    fill(LongMonthNames, kLongMonths);
    fill(ShortDayNames, kShortDays);
    fill(LongDayNames, kLongDays);
    fill(UpdateRefusalTable, kUpdateRefusals);
}

// Writes a flag in the one-letter form that textToBool reads back; textToBool(boolToText(b)) gives
// b for both values.
QString boolToText(bool value)
{
    // Upper-case letters; textToBool also accepts them in lower case.
    return value ? QStringLiteral("T") : QStringLiteral("F");
}

// Reads a flag case-insensitively: "T"/"True" give true and "F"/"False" give false. Otherwise an
// integer gives true unless it is 0, e.g. "0" false, "-3" true. Any other text, such as "", "yes"
// or "2.5", gives std::nullopt, so the caller chooses the default.
std::optional<bool> textToBool(QStringView text)
{
    // The letter forms are checked before the number, so "T" never reaches toLongLong.
    if (text.compare(u"T", Qt::CaseInsensitive) == 0 || text.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"F", Qt::CaseInsensitive) == 0 || text.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    // Reset so that only a successful conversion counts; toLongLong sets it to false on failure.
    bool ok = false;
    // A whole number in decimal; "2.5" or "1e3" fail here rather than being rounded.
    const qlonglong n = text.toLongLong(&ok);
    // Any integer other than 0 counts as true, so "1" and "42" both give true.
    if (ok)
        return n != 0;
    // Neither a letter form nor an integer: the text is not a flag and no value is guessed.
    return std::nullopt;
}

namespace {
// The tables hold their texts before any other code runs.
const bool initialised = (resetTextTables(), true);
} // namespace

} // namespace sirmon
