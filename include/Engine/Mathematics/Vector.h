#pragma once

namespace Vantor3D
{
	// Single-precision two-dimensional vector (scripts see it as Vec2).
	class CVector2D
	{
	public:
		constexpr CVector2D() = default;
		constexpr CVector2D(float x, float y) : x(x), y(y) {}

		bool operator==(const CVector2D&) const = default;

		float x = 0.0f;
		float y = 0.0f;
	};

	// Single-precision three-dimensional vector (scripts see it as Vec3).
	class CVector3D
	{
	public:
		constexpr CVector3D() = default;
		constexpr CVector3D(float x, float y, float z) : x(x), y(y), z(z) {}

		bool operator==(const CVector3D&) const = default;

		float x = 0.0f;
		float y = 0.0f;
		float z = 0.0f;
	};
}
