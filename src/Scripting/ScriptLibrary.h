#pragma once

namespace Vantor3D
{
	class CScripting;

	// "toColour", "collectAllGarbage", "inPoly", the "reflection" functions and the colour
	// defines, with the maths, stream and text reader classes.
	void RegisterScriptLibrary(CScripting* pScripting);
	// The read-only "platform" and "sdl" namespaces.
	void RegisterPlatformNamespaces(CScripting* pScripting);
}
