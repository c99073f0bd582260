// How deep a text's elements nest as TinyXML's parser reads it in an encoding (comments, CDATA,
// declarations, attribute values and text do not count); never less than the depth the parser
// reaches. TinyXML parses and prints recursively, one stack frame per level, so a reader of
// outside texts (the platform's LoadMem, the ONVIF service) refuses a deep text before parsing.
#pragma once
#include <tinyxml.h>

int xmlNestingDepth(const char* text, TiXmlEncoding encoding);
