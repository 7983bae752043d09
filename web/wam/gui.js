// The plug-in's controls for a host's window: a slider for each control in
// volts, a list for the Mode, a box for Use Sleep Mode?. The element states
// its natural size (NATURAL_WIDTH by NATURAL_HEIGHT CSS pixels, also in its
// data-natural-width and data-natural-height) and takes that size until the
// host gives it another: its content then scales to fit, whole, in what the
// host gives.
export const NATURAL_WIDTH = 360;
export const NATURAL_HEIGHT = 300;

export async function createElement(plugin) {
  const node = plugin.audioNode;
  const [infos, values] = await Promise.all([node.getParameterInfo(), node.getParameterValues()]);
  const outer = document.createElement("div");
  outer.className = "vesk-reverb-wam";
  outer.dataset.naturalWidth = String(NATURAL_WIDTH);
  outer.dataset.naturalHeight = String(NATURAL_HEIGHT);
  Object.assign(outer.style, {width: NATURAL_WIDTH + "px", height: NATURAL_HEIGHT + "px", overflow: "hidden",
                              position: "relative", background: "#1d2024", color: "#e8e8e8"});
  const inner = document.createElement("div");
  Object.assign(inner.style, {width: NATURAL_WIDTH + "px", height: NATURAL_HEIGHT + "px", boxSizing: "border-box",
                              padding: "12px", font: "14px sans-serif", transformOrigin: "0 0",
                              position: "absolute", left: "0", top: "0"});
  const title = document.createElement("div");
  title.textContent = plugin.name + " " + plugin.descriptor.version;
  Object.assign(title.style, {fontWeight: "bold", marginBottom: "8px"});
  inner.append(title);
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
      Object.assign(control, {type: "range", min: String(info.minValue), max: String(info.maxValue), step: "0.01"});
    }
    control.dataset.parameter = id;
    control.setAttribute("aria-label", info.label);
    const show = (value) => {
      if (info.type === "boolean")
        control.checked = value >= 0.5;
      else
        control.value = String(value);
      shown.textContent = info.type === "float" ? info.valueString(value) : "";
    };
    show(values[id].value);
    control.addEventListener(info.type === "float" ? "input" : "change", () => {
      const value = info.type === "boolean" ? (control.checked ? 1 : 0) : Number(control.value);
      show(value);
      node.setParameterValues({[id]: {id: id, value: value, normalized: false}});
    });
    row.append(name, control, shown);
    inner.append(row);
  }
  outer.append(inner);
  // Whatever the host gives, the controls fill it without being cut or
  // stretched out of shape, centred in what is left over.
  const fit = () => {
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
