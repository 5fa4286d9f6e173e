/*
 * Vector arithmetic for the 2D and 3D vector types: lengths, in-place normalising, polar and
 * spherical offsets and conversions, and straight-line and spherical interpolation. Both types
 * share one spherical step. It is a template that needs only DotProduct, subtraction, scaling and
 * Normalise from the vector, so the 2D and 3D forms rotate alike. Normalise returns the length it
 * divided by and leaves a zero vector unchanged rather than dividing by zero.
 */
#include "Engine/Mathematics/Vector.h"

#include <algorithm>
#include <cmath>

namespace Vantor3D
{
	namespace
	{
		// The angle between two unit vectors. Rounding can push their dot product just past
		// ±1, where acos has no value; the nearest valid cosine is meant.
		float UnitAngle(float cosine)
		{
			// For example, a dot product of 1.0000001 clamps to 1 and gives an angle of 0 instead
			// of NaN.
			return std::acos(std::clamp(cosine, -1.0f, 1.0f));
		}

		// Slerp over the plane of this and v: the part of v orthogonal to this, normalised,
		// is the second axis of the arc.
		template<class Vector>
		Vector SphericalStep(const Vector& from, const Vector& to, float t)
		{
			// Both inputs are taken as unit vectors: the dot product is used directly as the
			// cosine, with no division by their lengths.
			float cosine = from.DotProduct(to);
			float theta = UnitAngle(cosine);
			// Removing the part of to that lies along from leaves the perpendicular in their
			// plane. For from (1,0) and to (0,1) the cosine is 0 and the axis is (0,1), so t 0.5
			// gives (cos 45°, sin 45°).
			Vector axis = to - from * cosine;
			// When to equals from, or is its opposite, the axis is zero and stays zero, so the
			// result is from scaled by cos(theta*t).
			axis.Normalise();
			return from * std::cos(theta * t) + axis * std::sin(theta * t);
		}
	}

	// Limits an interpolation factor to [-1, 1]: 1.5 becomes 1 and -3 becomes -1.
	float ClampInterpolation(float t)
	{
		return std::clamp(t, -1.0f, 1.0f);
	}

	float CVector2D::GetLength() const
	{
		return std::sqrt(x * x + y * y);
	}

	float CVector2D::Normalise()
	{
		float length = GetLength();
		// A zero vector is left as it is and 0 is returned, so callers can test the result.
		if (length > 0.0f)
		{
			x /= length;
			y /= length;
		}
		return length;
	}

	CVector2D CVector2D::AddPolar(float distance, float angle) const
	{
		// angle is in radians, measured from +x towards +y; distance 2 at angle 0 from (1,1) gives
		// (3,1).
		return {x + std::cos(angle) * distance, y + std::sin(angle) * distance};
	}

	CVector2D CVector2D::Extrapolate(const CVector2D& v, float t) const
	{
		// t is not clamped: 0 gives this, 1 gives v, and other values continue along the line, so
		// (0,0) to (2,0) at t 1.5 gives (3,0).
		return *this + (v - *this) * t;
	}

	CVector2D CVector2D::SphericalExtrapolate(const CVector2D& v, float t) const
	{
		return SphericalStep(*this, v, t);
	}

	CVector2D CVector2D::CartesianToPolar() const
	{
		// The result holds the radius in x and the atan2 angle in y, in radians within [-pi, pi].
		return {GetLength(), std::atan2(y, x)};
	}

	float CVector3D::GetLength() const
	{
		return std::sqrt(GetSquaredLength());
	}

	float CVector3D::AbsDotProduct(const CVector3D& v) const
	{
		// Sums the absolute componentwise products, which is not the absolute dot product:
		// (1,-1,0) with (1,1,0) gives 2 here but 0 as a dot product.
		return std::fabs(x * v.x) + std::fabs(y * v.y) + std::fabs(z * v.z);
	}

	float CVector3D::Normalise()
	{
		float length = GetLength();
		if (length > 0.0f)
		{
			x /= length;
			y /= length;
			z /= length;
		}
		return length;
	}

	CVector3D CVector3D::CrossProduct(const CVector3D& v) const
	{
		// Right-handed: (1,0,0) crossed with (0,1,0) gives (0,0,1).
		return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
	}

	CVector3D CVector3D::AddPolar(float distance, float angle) const
	{
		// Offsets only in the xy plane; z is carried over unchanged.
		return {x + std::cos(angle) * distance, y + std::sin(angle) * distance, z};
	}

	CVector3D CVector3D::AddSpherical(float distance, float theta, float phi) const
	{
		// theta is measured from +z and phi around z from +x, so theta 0 moves straight along z
		// whatever phi is.
		return {x + distance * std::sin(theta) * std::cos(phi), y + distance * std::sin(theta) * std::sin(phi),
			z + distance * std::cos(theta)};
	}

	CVector3D CVector3D::Extrapolate(const CVector3D& v, float t) const
	{
		return *this + (v - *this) * t;
	}

	CVector3D CVector3D::SphericalExtrapolate(const CVector3D& v, float t) const
	{
		return SphericalStep(*this, v, t);
	}

	CVector3D CVector3D::CartesianToPolar() const
	{
		// Cylindrical form: the xy radius in x, the angle in y, and z kept as it is.
		return {std::sqrt(x * x + y * y), std::atan2(y, x), z};
	}

	CVector3D CVector3D::CartesianToSpherical() const
	{
		float length = GetLength();
		// The result holds the length, the angle from +z and the angle around z, matching the
		// angles AddSpherical takes.
		return {length, std::acos(z / length), std::atan2(y, x)};
	}
}
