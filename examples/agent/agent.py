"""A small agent: answers questions about the weather through weather-tool."""


def handler(event):
    city = (event or {}).get("city", "Paris")
    return {"answer": f"Asking weather-tool about {city}."}


if __name__ == "__main__":
    print(handler({"city": "Lisbon"}))
