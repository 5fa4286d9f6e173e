#pragma once

namespace Vantor3D
{
	// Single-precision two-dimensional vector (scripts see it as Vec2). Every operation
	// computes in 32-bit floats.
	class CVector2D
	{
	public:
		constexpr CVector2D() = default;
		constexpr CVector2D(float x, float y) : x(x), y(y) {}

		bool operator==(const CVector2D&) const = default;

		CVector2D operator+(const CVector2D& v) const { return {x + v.x, y + v.y}; }
		CVector2D operator-(const CVector2D& v) const { return {x - v.x, y - v.y}; }
		CVector2D operator*(float scale) const { return {x * scale, y * scale}; }

		float GetLength() const;
		float DotProduct(const CVector2D& v) const { return x * v.x + y * v.y; }
		// Divides by the length when it is above 0; returns the length measured before.
		float Normalise();

		// Moves distance along the angle (radians).
		CVector2D AddPolar(float distance, float angle) const;
		// this + (v - this)·t, without clamping t.
		CVector2D Extrapolate(const CVector2D& v, float t) const;
		// Great-arc movement towards v for unit vectors, without clamping t.
		CVector2D SphericalExtrapolate(const CVector2D& v, float t) const;
		// (length, angle).
		CVector2D CartesianToPolar() const;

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

		CVector3D operator+(const CVector3D& v) const { return {x + v.x, y + v.y, z + v.z}; }
		CVector3D operator-(const CVector3D& v) const { return {x - v.x, y - v.y, z - v.z}; }
		CVector3D operator*(float scale) const { return {x * scale, y * scale, z * scale}; }

		float GetLength() const;
		float GetSquaredLength() const { return x * x + y * y + z * z; }
		float GetDistance(const CVector3D& v) const { return (*this - v).GetLength(); }
		float GetSquaredDistance(const CVector3D& v) const { return (*this - v).GetSquaredLength(); }
		float DotProduct(const CVector3D& v) const { return x * v.x + y * v.y + z * v.z; }
		float AbsDotProduct(const CVector3D& v) const;
		// Divides by the length when it is above 0; returns the length measured before.
		float Normalise();
		CVector3D CrossProduct(const CVector3D& v) const;
		CVector3D MidPoint(const CVector3D& v) const { return (*this + v) * 0.5f; }

		// Moves distance along the angle in the x-y plane.
		CVector3D AddPolar(float distance, float angle) const;
		// Moves distance along the direction given by the polar angle theta (from +z) and the
		// azimuth phi.
		CVector3D AddSpherical(float distance, float theta, float phi) const;
		CVector3D Extrapolate(const CVector3D& v, float t) const;
		CVector3D SphericalExtrapolate(const CVector3D& v, float t) const;
		// (length in the x-y plane, angle, z).
		CVector3D CartesianToPolar() const;
		// (length, polar angle from +z, azimuth).
		CVector3D CartesianToSpherical() const;

		float x = 0.0f;
		float y = 0.0f;
		float z = 0.0f;
	};

	// Interpolation factors are limited to [-1, 1]; extrapolation takes them as they are.
	float ClampInterpolation(float t);
}
