// The runtime library's built-ins: math, curves, strings, paths, checksums,
// rectangles, regular expressions and sprintf. Each family binds its rows.
#pragma once

void BindMathBuiltins();
void BindCurveBuiltins();
void BindStringBuiltins();
void BindPathBuiltins();
void BindChecksumBuiltins();
void BindRectBuiltins();
void BindRegexBuiltins();

// Every family above.
void BindRuntimeBuiltins();

// Frees every compiled pattern and match record and ends the regular-expression
// library (the session's release sequence); later calls start it again.
void EndRegularExpressions();
