#pragma once

// Stands in for the scripting host's header, so that the planted include resolves.
