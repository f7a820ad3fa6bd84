#pragma once
// Builds a fresh hidden area and converts an area of the older format into the current one.

class CHAStore;

// Equal versions: 0; 1 to 2: convertVersion1; 0 to 2: buildHiddenArea(true); else 1.
int convertHiddenArea(int fromVersion, int toVersion, CHAStore& store);
// Every page written with zeros; with structure, one free block over the data pages and the
// header on page 0, written last. 0, 31 (a write failed, no structure) or 1.
int buildHiddenArea(bool structure, CHAStore& store);
// Reads the entry pages of a version-1 area and writes their values as version 2, the
// header last.
int convertVersion1(CHAStore& store);
