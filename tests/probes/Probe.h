// Probe modules: a driver's sources and one file that exports a table of
// the driver's operations, built like a host image, so that the tests and
// the fuzz targets call those operations one at a time. Every probe exports
// its table as ProbeSymbol (Probe.map); a probe whose operations call the
// firmware begins its table with BindScenario.
#pragma once

constexpr const char *ProbeSymbol = "Probe";
