// The plug-in's controls for a host's window: a slider for each control in
// volts, a list for the Mode, a box for Use Sleep Mode?, each following the
// values the node sets. The element states its natural size (NATURAL_WIDTH
// by NATURAL_HEIGHT CSS pixels, also in its data-natural-width and
// data-natural-height). It fills what the host gives it, the box it is put
// in or a size set on the element itself, and its content scales to fit
// there whole, its proportions kept; given no height, it takes its natural
// size.
export const NATURAL_WIDTH = 360;
export const NATURAL_HEIGHT = 300;

export async function createElement(plugin) {
  const node = plugin.audioNode;
  const [infos, values] = await Promise.all([node.getParameterInfo(), node.getParameterValues()]);
  const outer = document.createElement("div");
  outer.className = "vesk-reverb-wam";
  outer.dataset.naturalWidth = String(NATURAL_WIDTH);
  outer.dataset.naturalHeight = String(NATURAL_HEIGHT);
  Object.assign(outer.style, {display: "block", width: "100%", height: "100%", overflow: "hidden",
                              position: "relative", background: "#1d2024", color: "#e8e8e8"});
  const inner = document.createElement("div");
  Object.assign(inner.style, {width: NATURAL_WIDTH + "px", height: NATURAL_HEIGHT + "px", boxSizing: "border-box",
                              padding: "12px", font: "14px sans-serif", transformOrigin: "0 0",
                              position: "absolute", left: "0", top: "0"});
  const title = document.createElement("div");
  title.textContent = plugin.name + " " + plugin.descriptor.version;
  Object.assign(title.style, {fontWeight: "bold", marginBottom: "8px"});
  inner.append(title);
  // Each parameter's way of showing a value, by id.
  const shows = new Map();
  // A pin's range and its values in the volts the page shows (the float
  // limits as 0.1, not 0.100000001), so that the slider's steps count
  // from there.
  const volts = (value) => String(Number(value.toPrecision(6)));
  for (const id of Object.keys(infos)) {
    const info = infos[id];
    const row = document.createElement("label");
    Object.assign(row.style, {display: "grid", gridTemplateColumns: "130px 1fr 70px", alignItems: "center",
                              height: "32px", columnGap: "8px"});
    const name = document.createElement("span");
    name.textContent = info.label;
    const shown = document.createElement("output");
    let control;
    if (info.type === "choice") {
      control = document.createElement("select");
      info.choices.forEach((choice, index) => control.add(new Option(choice, String(index))));
    } else if (info.type === "boolean") {
      control = document.createElement("input");
      control.type = "checkbox";
    } else {
      control = document.createElement("input");
      Object.assign(control, {type: "range", min: volts(info.minValue), max: volts(info.maxValue), step: "0.01"});
    }
    control.dataset.parameter = id;
    control.setAttribute("aria-label", info.label);
    const show = (value) => {
      if (info.type === "boolean")
        control.checked = value >= 0.5;
      else
        control.value = info.type === "float" ? volts(value) : String(value);
      shown.textContent = info.type === "float" ? info.valueString(value) : "";
    };
    show(values[id].value);
    shows.set(id, show);
    control.addEventListener(info.type === "float" ? "input" : "change", () => {
      const value = info.type === "boolean" ? (control.checked ? 1 : 0) : Number(control.value);
      show(value);
      node.setParameterValues({[id]: {id: id, value: value, normalized: false}});
    });
    row.append(name, control, shown);
    inner.append(row);
  }
  outer.append(inner);
  // Values set through the node, by the host or by this GUI, as the audio
  // thread holds them.
  const follow = (event) => {
    for (const [id, show] of shows)
      show(event.detail[id]);
  };
  node.addEventListener("vesk-values", follow);
  outer.unfollow = () => node.removeEventListener("vesk-values", follow);
  // Whatever the host gives, the controls fill it without being cut or
  // stretched out of shape, centred in what is left over.
  const fit = () => {
    // Given no height (its height of 100% finds none), the natural size.
    outer.style.minHeight = outer.style.maxWidth = "";
    if (outer.clientHeight === 0) {
      outer.style.minHeight = NATURAL_HEIGHT + "px";
      outer.style.maxWidth = NATURAL_WIDTH + "px";
    }
    const found = Math.min(outer.clientWidth / NATURAL_WIDTH, outer.clientHeight / NATURAL_HEIGHT);
    const scale = found > 0 ? found : 1;
    inner.style.left = (outer.clientWidth - scale * NATURAL_WIDTH) / 2 + "px";
    inner.style.top = (outer.clientHeight - scale * NATURAL_HEIGHT) / 2 + "px";
    inner.style.transform = "scale(" + scale + ")";
  };
  outer.fitting = new ResizeObserver(fit);
  outer.fitting.observe(outer);
  fit();
  return outer;
}
