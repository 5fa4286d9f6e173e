#pragma once

namespace Vantor3D
{
	class ReflectedNamespace;

	// The script classes "Vec2", "Vec3" and "Matrix4x4".
	void RegisterMathsLibrary(ReflectedNamespace* pGlobal);
}
