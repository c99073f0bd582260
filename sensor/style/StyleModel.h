// The style work on a parsed document (internal): init merges a channel's style once and takes
// the factory set from that document, without printing it and parsing the text again. The
// exported text functions (mergeStyle, getDnaStyle, getFctData) do the same steps on their
// texts; each of these functions reports as the exported one whose work it does.
#pragma once

#include "ISensorController.h"
#include "technic/QxXmlDocument.h"

namespace sensor::style {
class PrintedStyle;
}

namespace sensor::style {

// mergeStyle, leaving the merged document in *merged as well (when not null; an empty document,
// in which the merge is made). diversityName names the diversity text in the report made when
// it does not parse (its file, on a start).
int merge(ModuleConfig* moduleConfig, char** ui_style, char* ui_styleDiversity,
          const char* diversityName, QxXmlDocument* merged);

// getDnaStyle's steps on a parsed document, changed in place: the ISP's list and ranges, the
// show flags.
void applyDynamicStyle(int p_channelID, TiXmlDocument& doc, bool p_bShowWDRFalg);

// getDnaStyle, on `printed` when it is given (the printed style of szStyle): the items the ISP's
// ranges change are parsed and printed again, not the whole document, whenever that gives the
// same text.
int dynamicStyle(int p_channelID, const char* szStyle, const sensor::style::PrintedStyle* printed,
                 std::string& result, bool p_bShowWDRFalg);

// getFctData from the merged document: its dynamic style, its pairs, into a buffer of
// `capacity` pairs (a style with more is cut there, reported). The document is changed into its
// dynamic style in place (no copy of it is made). A merged document without a root element
// takes the text path on `mergedText`, which then fails to parse and reports as getFctData does.
int factorySet(int p_channelID, QxXmlDocument& merged, char* mergedText, KeyVal* p_pKeyVal,
               u32 capacity, u32* p_pnKeyValNum, bool p_bShowWDRFalg);

}  // namespace sensor::style
